/*
 * Defines the fixture's shared clock and finds the loopback interface's index.
 */
#include "ctlmon_client_fixture.h"

#include <net/if.h>

kit_time CtlmonClientTest::fake_now;

uint32_t CtlmonClientTest::if_loopback_index()
{
    return if_nametoindex("lo");
}
