// brolix-sim as a process of its own: the real manager client and the real
// CtlMon client, on one kit loop, both reach their services on the fixed
// loopback ports (each test case runs in a private network namespace).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "ctlmon/cmm_client.h"
#include "ctlmon/ctlmon_client.h"
#include "kit/loop_driver.h"
#include "kit/vapi_env.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Starts brolix-sim and waits for the line that says both services run.
class SimProgram
{
public:
    // On a failed pipe both members stay -1, so the destructor has nothing to stop or close and
    // wait_for returns false at its limit, because poll ignores a negative descriptor.
    SimProgram()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid = ::fork();
        // If execl fails, _exit ends the child without running the exit handlers it copied from
        // the test process.
        if (pid == 0)
        {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execl(BROLIX_SIM_PATH, BROLIX_SIM_PATH, "--device", "plindar-013897", (char*)nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its write end by now, so the child's exit gives end of file and
        // wait_for needn't sit out its limit.
        from_child = out[0];
    }

    ~SimProgram()
    {
        // The test matters: kill with pid -1 would signal every process the test may reach.
        // waitpid then blocks until the child has ended.
        if (pid > 0)
        {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (from_child >= 0)
            ::close(from_child);
    }

    // Whether a line containing text came within the limit.
    bool wait_for(const std::string& text, int limit_ms)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
        // Searches everything read so far, so a text split over two reads is found too.
        while (output.find(text) == std::string::npos)
        {
            const int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p = { from_child, POLLIN, 0 };
            // left is tested before poll, for which a negative timeout means waiting forever.
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return false;
            char chunk[256];
            const ssize_t n = ::read(from_child, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            output.append(chunk, (size_t)n);
        }
        return true;
    }

private:
    pid_t pid = -1;
    int from_child = -1;
    std::string output;
};

TEST(BrolixSim, ServesTheManagerAndTheLocalCtlmonServiceTogether)
{
    SimProgram sim;
    ASSERT_TRUE(sim.wait_for("brolix-sim: running", 5000));

    vapi_env* vapi = nullptr;
    ASSERT_EQ(KIT_SUCCESS, vapi_env_new(&vapi));
    kit_env* env = vapi_env_get_kit_env(vapi);
    cmm_client* manager = cmm_client_new(env);
    ASSERT_NE(nullptr, manager);
    ASSERT_EQ(KIT_SUCCESS, cmm_client_init(manager, "TarrowAudio")); // its default port, 8850
    ASSERT_EQ(KIT_SUCCESS, cmm_client_connect(manager));
    ctlmon_client_config* config = ctlmon_client_config_new("tarrow_audio_contoller");
    ctlmon_client* ctlmon = nullptr;
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_new(env, config, &ctlmon)); // 127.0.0.1:8900
    ASSERT_EQ(KIT_SUCCESS, ctlmon_client_auto_connect(ctlmon));

    auto block = std::make_unique<kit_socket_block>();
    kit_loop_driver* driver = vapi_env_get_loop_driver(vapi);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    auto both = [&] {
        return cmm_client_get_connection_state(manager) == CMM_STATE_CONNECTED
            && ctlmon_client_get_connection_state(ctlmon) == CTLMON_CLIENT_CONNECTED;
    };
    // Both clients hang on this one driver, so each pass of prepare, poll and process moves both
    // connections on.
    while (!both() && Clock::now() < deadline)
    {
        kit_socket_block_clear(block.get());
        kit_time timeout;
        kit_loop_driver_prepare(driver, block.get(), &timeout);
        // Caps the wait at 50 ms so that the deadline is looked at in time: { 1, 0 } becomes { 0,
        // 50000 }, which the microseconds alone would miss.
        if (timeout.seconds > 0 || timeout.microseconds > 50000)
            timeout = { 0, 50000 };
        kit_socket_block_poll(block.get(), &timeout, nullptr);
        kit_loop_driver_process(driver, block.get());
    }
    // Asked again one by one, so a failure tells which client did not connect.
    EXPECT_EQ(CMM_STATE_CONNECTED, cmm_client_get_connection_state(manager));
    EXPECT_EQ((ctlmon_client_state)CTLMON_CLIENT_CONNECTED, ctlmon_client_get_connection_state(ctlmon));

    // Both clients were made on the environment's kit_env, so the environment goes last.
    ctlmon_client_delete(ctlmon);
    ctlmon_client_config_delete(config);
    cmm_client_disconnect(manager);
    cmm_client_close(manager);
    cmm_client_delete(manager);
    EXPECT_EQ(KIT_SUCCESS, vapi_env_delete(vapi));
}

} // namespace
