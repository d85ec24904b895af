// The browse network: the table of discovered devices, sorted by device name
// ignoring ASCII case, and the node-changed reports the browser's updates give.
#include <cstdlib>
#include <cstring>

#include "discovery/browse.h"
#include "kit/bytes.h"
#include "kit/format.h"
#include "kit/text.h"

enum
{
    // Must not be 0, because the table grows by doubling: 8, 16, 32.
    DB_BROWSE_INITIAL_CAPACITY = 8
};

// config is borrowed and read again at each presence lookup, so it must outlive the network. Both
// callbacks start out null, which means changes go unreported until they are set.
kit_error db_browse_network_new(const db_browse_config* config, uint32_t types, db_browse* context,
                                db_browse_network** network)
{
    if (network == nullptr)
        return KIT_INVALIDPARAMETER;
    *network = nullptr;
    db_browse_network* created = (db_browse_network*)calloc(1, sizeof(db_browse_network));
    if (created == nullptr)
        return KIT_NOMEMORY;
    created->nodes = (db_browse_node**)calloc(DB_BROWSE_INITIAL_CAPACITY, sizeof(db_browse_node*));
    if (created->nodes == nullptr)
    {
        free(created);
        return KIT_NOMEMORY;
    }
    created->node_capacity = DB_BROWSE_INITIAL_CAPACITY;
    created->config = config;
    created->types = types;
    created->context = context;
    *network = created;
    return KIT_SUCCESS;
}

// Does not touch the table, so the node must already have been taken out of it.
static void db__browse_node_free(db_browse_node* node)
{
    free(node->host_name);
    free(node);
}

// Empties the table without reports. A node whose report is still running outlives the network and
// is freed when that report ends.
void db_browse_network_delete(db_browse_network* network)
{
    if (network == nullptr)
        return;
    db_browse_network_clear(network, 0);
    free(network->nodes);
    free(network);
}

void db_browse_network_set_callbacks(db_browse_network* network, db_browse_node_changed_callback node_changed,
                                     db_browse_network_changed_callback network_changed)
{
    network->node_changed = node_changed;
    network->network_changed = network_changed;
}

uint32_t db_browse_network_get_num_nodes(const db_browse_network* network)
{
    return network ? network->node_count : 0;
}

// Indexes follow the name order and shift when a device is added or removed, so they must not be
// kept across changes.
db_browse_node* db_browse_network_node_at_index(const db_browse_network* network, uint32_t index)
{
    if (network == nullptr || index >= network->node_count)
        return nullptr;
    return network->nodes[index];
}

const char* db_browse_node_get_name(const db_browse_node* node)
{
    return node ? node->name : nullptr;
}

// The cap keeps db__browse_node_presence inside the presence array even if the config asks for
// more networks. A null config counts as one network.
static uint32_t db__browse_network_count(const db_browse_network* network)
{
    if (network->config == nullptr)
        return 1;
    const uint32_t count = network->config->network_count;
    return count < (uint32_t)DB_BROWSE_MAX_NETWORKS ? count : (uint32_t)DB_BROWSE_MAX_NETWORKS;
}

// The presence word of a network; the local-host one for an index at or past
// the network count.
static uint32_t* db__browse_node_presence(db_browse_node* node, uint32_t network_index)
{
    if (network_index < db__browse_network_count(node->network))
        return &node->presence[network_index];
    return &node->local_presence;
}

// A device is still seen somewhere as long as DB_BROWSE_PRESENT is set in this combined word.
static uint32_t db__browse_node_union(const db_browse_node* node)
{
    return node->presence[0] | node->presence[1] | node->local_presence;
}

// Binary search over the sorted table: the index of the node with this name,
// or where a node with it belongs (*found 0).
static uint32_t db__browse_network_find(const db_browse_network* network, const char* name, int* found)
{
    // Names up to low sort before the wanted one, names from high on sort after it. For "d" in A,
    // C, E: middle 1 (C) is smaller, so low becomes 2; middle 2 (E) is greater, so high becomes 2;
    // the result is 2, the slot between C and E.
    uint32_t low = 0;
    uint32_t high = network->node_count;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        const int order = kit_strcasecmp(network->nodes[middle]->name, name);
        if (order == 0)
        {
            *found = 1;
            return middle;
        }
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    *found = 0;
    return low;
}

// position must come from db__browse_network_find with no change to the table in between, or the
// sort order that the search relies on breaks. Both allocations come before the shift, so a
// failure leaves the entries and their count as they were.
static kit_error db__browse_network_insert(db_browse_network* network, uint32_t position, const char* name,
                                           db_browse_node** inserted)
{
    if (network->node_count == network->node_capacity)
    {
        const uint32_t capacity = network->node_capacity * 2;
        // The result goes to a local first: if realloc fails, the old table is still valid and
        // still owned by the network.
        db_browse_node** nodes = (db_browse_node**)realloc(network->nodes, capacity * sizeof(db_browse_node*));
        if (nodes == nullptr)
            return KIT_NOMEMORY;
        network->nodes = nodes;
        network->node_capacity = capacity;
    }
    db_browse_node* node = (db_browse_node*)calloc(1, sizeof(db_browse_node));
    if (node == nullptr)
        return KIT_NOMEMORY;
    node->network = network;
    kit_strlcpy(node->name, name, sizeof node->name);

    // Opens a gap: with 5 nodes and position 2, entries 2 to 4 move to 3 to 5. The growth step
    // above has made room for the extra slot.
    memmove(&network->nodes[position + 1], &network->nodes[position],
            (network->node_count - position) * sizeof(db_browse_node*));
    network->nodes[position] = node;
    network->node_count++;
    *inserted = node;
    return KIT_SUCCESS;
}

// The callback may empty the table or delete the network (stopping or
// deleting the browse object does): a node taken out of the table while its
// report runs is freed only when that report returns, and nothing of the
// network is touched after the callback.
static void db__browse_network_report(db_browse_network* network, db_browse_node* node, uint32_t kind)
{
    const uint32_t outer = node->change_marker; // nonzero: a report of this node runs further up
    // While this is nonzero, db_browse_network_clear leaves the freeing of the node to this
    // function.
    node->change_marker = DB_BROWSE_CHANGING;
    if (network->node_changed)
    {
        // Lives on the stack for this call only, so a callback must copy what it wants to keep.
        const db_browse_change change = {DB_BROWSE_RECORD_NODE, node};
        network->node_changed(network->context, &change, kind);
    }
    // A callback that updates the same device starts a nested report. Only the outermost one may
    // free the node or reset the marker; otherwise the outer report would go on with a freed node.
    if (outer != 0)
        return;
    if (node->released)
        db__browse_node_free(node);
    else
        node->change_marker = 0;
}

// Stores the host name's first label and the full name; 1 when they changed.
static int db__browse_node_set_host(db_browse_node* node, const char* host_name, kit_error* error)
{
    const char* host = host_name ? host_name : "";
    // host_name is null on a new node, so its first call stores a name and counts as a change even
    // when the host is empty.
    if (node->host_name != nullptr && strcmp(node->host_name, host) == 0)
        return 0;

    // Copied before the old name is freed, so when memory runs out the old name and label stay and
    // the caller learns of it through error.
    char* copy = strdup(host);
    if (copy == nullptr)
    {
        *error = KIT_NOMEMORY;
        return 0;
    }
    free(node->host_name);
    node->host_name = copy;

    // "amp-1.local" gives the label "amp-1". A longer label is cut to DB_BROWSE_NAME_SIZE - 1
    // bytes to leave room for the zero; a host without a dot is taken whole.
    const size_t label_length = strcspn(host, ".");
    const size_t kept = label_length < DB_BROWSE_NAME_SIZE - 1 ? label_length : DB_BROWSE_NAME_SIZE - 1;
    memcpy(node->host_label, host, kept);
    node->host_label[kept] = '\0';
    return 1;
}

// The first byte becomes the highest: 10, 0, 0, 1 gives 0x0A000001.
static uint32_t db__vba_word(const uint8_t vba[4])
{
    return kit_load_u32be(vba);
}

// Compares raw bytes, so T should have no padding, whose stray contents would count as a
// difference.
template <typename T>
static int db__store_if_different(T* field, const T& value)
{
    if (memcmp(field, &value, sizeof(T)) == 0)
        return 0;
    *field = value;
    return 1;
}

// Adds the device or refreshes it, then reports once: added, changed or seen again. Names match
// without regard to case and the first spelling is kept, so an update for "amp" refreshes the node
// "Amp" without renaming it.
kit_error db_browse_network_update_device(db_browse_network* network, uint32_t network_index, const char* name,
                                          const char* host_name, uint16_t port, const db_ctlmon_txt_info* txt,
                                          int* changed)
{
    if (network == nullptr || name == nullptr || txt == nullptr)
        return KIT_INVALIDPARAMETER;
    // Too long a name is refused rather than cut, since two long names with the same beginning
    // would otherwise end up as one device.
    if (name[0] == '\0' || strlen(name) >= DB_BROWSE_NAME_SIZE)
        return KIT_INVALIDPARAMETER;

    int found = 0;
    const uint32_t position = db__browse_network_find(network, name, &found);
    db_browse_node* node = found ? network->nodes[position] : nullptr;
    if (node == nullptr)
    {
        const kit_error error = db__browse_network_insert(network, position, name, &node);
        if (error != KIT_SUCCESS)
            return error;
    }

    int differs = found ? 0 : 1;
    uint32_t* presence = db__browse_node_presence(node, network_index);
    // A known device that turns up on a further network also counts as changed, even if its data
    // is the same.
    if ((*presence & DB_BROWSE_PRESENT) == 0)
    {
        *presence |= DB_BROWSE_PRESENT;
        node->change_flags = db__browse_node_union(node);
        differs = 1;
    }

    // A failed copy of the host name does not end the update: the other fields are still stored
    // and reported, and the error is returned at the end.
    kit_error error = KIT_SUCCESS;
    // Joined with |= rather than ||, so that each field is stored even after an earlier one has
    // differed.
    differs |= db__browse_node_set_host(node, host_name, &error);
    differs |= db__store_if_different(&node->port, port);
    differs |= db__store_if_different(&node->device_id, txt->device_id);
    differs |= db__store_if_different(&node->process, txt->process);
    differs |= db__store_if_different(&node->vendor_id, txt->vendor_id);
    differs |= db__store_if_different(&node->vba, db__vba_word(txt->vba));
    differs |= db__store_if_different(&node->manufacturer_id, txt->manufacturer_id);
    differs |= db__store_if_different(&node->model_id, txt->model_id);
    differs |= db__store_if_different(&node->channels, txt->channels);
    memset(node->address, 0, sizeof node->address);

    // Set here but not cleared, so a caller can gather one answer over several calls and must zero
    // it beforehand.
    if (differs && changed)
        *changed = 1;
    // The node and the network may be gone once this returns; only the local error is used after
    // it.
    db__browse_network_report(
        network, node, !differs ? DB_BROWSE_NODE_SEEN_AGAIN : (found ? DB_BROWSE_NODE_CHANGED : DB_BROWSE_NODE_ADDED));
    return error;
}

// Leaves the host name alone: db_browse_network_remove_device drops that separately, when no
// presence flag is left.
static void db__browse_node_clear_service(db_browse_node* node)
{
    node->port = 0;
    memset(&node->device_id, 0, sizeof node->device_id);
    node->process = 0;
    memset(&node->vendor_id, 0, sizeof node->vendor_id);
    node->vba = 0;
    memset(&node->manufacturer_id, 0, sizeof node->manufacturer_id);
    memset(&node->model_id, 0, sizeof node->model_id);
    node->channels = 0;
}

// Withdraws the device from one network. With two networks configured and a device seen on both,
// the first removal reports it as changed and keeps it, and the second takes it out and reports it
// as removed. Removing it from a network where it is not present succeeds without a report.
kit_error db_browse_network_remove_device(db_browse_network* network, uint32_t network_index, const char* name,
                                          int* changed)
{
    if (network == nullptr || name == nullptr)
        return KIT_INVALIDPARAMETER;
    int found = 0;
    const uint32_t position = db__browse_network_find(network, name, &found);
    if (!found)
        return DB_BROWSE_NO_SUCH_NODE;

    db_browse_node* node = network->nodes[position];
    uint32_t* presence = db__browse_node_presence(node, network_index);
    if ((*presence & DB_BROWSE_PRESENT) == 0)
        return KIT_SUCCESS;
    *presence &= ~(uint32_t)DB_BROWSE_PRESENT;
    node->change_flags = db__browse_node_union(node);
    if ((node->change_flags & DB_BROWSE_PRESENT) == 0)
        db__browse_node_clear_service(node);
    if (node->change_flags == 0)
    {
        free(node->host_name);
        node->host_name = nullptr;
        node->host_label[0] = '\0';
    }

    if (changed)
        *changed = 1;
    if (node->change_flags & DB_BROWSE_PRESENT)
    {
        db__browse_network_report(network, node, DB_BROWSE_NODE_CHANGED);
        return KIT_SUCCESS;
    }

    // Out of the table before the report, so a reader in the callback sees
    // the table as it will stay.
    network->node_count--;
    // node_count is already lowered here, so the difference is the number of entries behind the
    // gap: 5 nodes and position 1 give 4 - 1 = 3 entries to move down.
    memmove(&network->nodes[position], &network->nodes[position + 1],
            (network->node_count - position) * sizeof(db_browse_node*));
    network->nodes[network->node_count] = nullptr;
    // Tells the report to free the node once the callback returns. If an outer report of this node
    // is running, the freeing is left to that one.
    node->released = 1;
    db__browse_network_report(network, node, DB_BROWSE_NODE_REMOVED);
    return KIT_SUCCESS;
}

// A nonzero report sends a removal for each node; with 0 the nodes go silently.
void db_browse_network_clear(db_browse_network* network, int report)
{
    if (network == nullptr)
        return;
    // Taken out of the table one by one from the end, so a callback that
    // reads the table never meets a freed node.
    while (network->node_count > 0)
    {
        db_browse_node* node = network->nodes[network->node_count - 1];
        network->node_count--;
        network->nodes[network->node_count] = nullptr;
        // For a node in the middle of a report this flag is what gets it freed later; without it
        // the node would leak, as the table no longer holds it.
        node->released = 1;
        if (report)
            db__browse_network_report(network, node, DB_BROWSE_NODE_REMOVED);
        else if (node->change_marker == 0)
            db__browse_node_free(node);
    }
}

// The callback gets only the context and has to read the table itself to see what changed.
void db_browse_network_notify_changed(db_browse_network* network)
{
    if (network != nullptr && network->network_changed)
        network->network_changed(network->context);
}
