// brolix-sim as a process: the devices it simulates are found by our DNS-SD
// library under the maker's subtype, and go away with its goodbyes when it
// stops. Multicast, so only inside the private network namespace.
#include <dns_sd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

bool inNamespace()
{
    const char* flag = std::getenv ("BROLIX_IN_NETNS");
    return flag != nullptr && std::strcmp (flag, "1") == 0;
}

class SimProgram
{
public:
    explicit SimProgram (std::vector<std::string> arguments)
    {
        pid = fork();
        if (pid == 0)
        {
            // Its log lines are not what this test reads.
            const int quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, STDOUT_FILENO);
            std::vector<char*> argv;
            static char program[] = BROLIX_SIM_PATH;
            argv.push_back (program);
            for (auto& argument : arguments)
                argv.push_back (&argument[0]);
            argv.push_back (nullptr);
            execv (program, argv.data());
            _exit (127);
        }
    }

    ~SimProgram()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    // SIGTERM and its exit status.
    int stop()
    {
        kill (pid, SIGTERM);
        int status = -1;
        waitpid (pid, &status, 0);
        pid = -1;
        return status;
    }

    pid_t pid = -1;
};

struct Seen
{
    std::map<std::string, int> adds, removals;
    uint32_t interfaceIndex = 0;
};

void DNSSD_API onBrowse (DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex, DNSServiceErrorType error,
                         const char* name, const char*, const char*, void* context)
{
    EXPECT_EQ (error, kDNSServiceErr_NoError);
    auto* seen = static_cast<Seen*> (context);
    ((flags & kDNSServiceFlagsAdd) != 0 ? seen->adds : seen->removals)[name]++;
    seen->interfaceIndex = interfaceIndex;
}

bool pumpUntil (DNSServiceRef ref, int limitMs, const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (limitMs);
    while (! done())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd watch = { DNSServiceRefSockFD (ref), POLLIN, 0 };
        if (poll (&watch, 1, (int) left) > 0)
        {
            EXPECT_EQ (DNSServiceProcessResult (ref), kDNSServiceErr_NoError);
        }
    }
    return true;
}
} // namespace

TEST (BrolixSim, DevicesAreAnnouncedAndSayGoodbye)
{
    if (! inNamespace())
        GTEST_SKIP() << "sends multicast: run inside scripts/netns.sh";
    Seen seen;
    DNSServiceRef ref = nullptr;
    ASSERT_EQ (DNSServiceBrowse (&ref, 0, 0, "_velonet-cmc._udp.,TarrowAu", "local", onBrowse, &seen),
               kDNSServiceErr_NoError);
    SimProgram sim ({ "--device", "tandi-0a1b2c", "--device", "qvr-042" });
    EXPECT_TRUE (pumpUntil (ref, 10000, [&] { return seen.adds.count ("tandi-0a1b2c") && seen.adds.count ("qvr-042"); }));
    EXPECT_EQ (seen.interfaceIndex, if_nametoindex ("lo"));

    const int status = sim.stop();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    EXPECT_TRUE (pumpUntil (ref, 5000, [&] { return seen.removals.count ("tandi-0a1b2c") && seen.removals.count ("qvr-042"); }));
    DNSServiceRefDeallocate (ref);
}
