// Which modules of a sound server are ours and for which process: only our
// null sink and the loopback from its monitor, named for a pid, count.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pulse/LeftoverModules.h"

TEST(LeftoverModules, OnlyOurSinkAndItsLoopbackNameTheirProcess)
{
    struct Case {
        const char* name;
        const char* argument;
        std::optional<pid_t> owner;
    };
    const Case cases[] = {
        {"module-null-sink", "sink_name=korvane_4242 rate=44100 channels=2 sink_properties=device.description=Korvane",
         4242},
        {"module-null-sink", "rate=44100 sink_name='korvane_17'", 17},
        {"module-loopback",
         "source=korvane_4242.monitor sink=speakers source_dont_move=true sink_dont_move=true latency_msec=100", 4242},
        {"module-loopback", "sink=korvane_4242 source=mic", std::nullopt},  // into our sink, not from it
        {"module-null-sink", "sink_name=speakers", std::nullopt},
        {"module-null-sink", "sink_name=korvane_", std::nullopt},
        {"module-null-sink", "sink_name=korvane_12ab", std::nullopt},
        {"module-null-sink", "sink_name=korvane_0", std::nullopt},
        {"module-null-sink", "sink_name=korvane_4242.monitor", std::nullopt},
        {"module-null-sink", "sink_properties=device.description=korvane_4242", std::nullopt},
        {"module-remap-sink", "sink_name=korvane_4242", std::nullopt},
        {"module-loopback", "source=korvane_4242 sink=speakers", std::nullopt},
        {"module-null-sink", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pulse::OwnerOfOurModule(c.name, c.argument), c.owner) << c.name << " " << c.argument;
}
