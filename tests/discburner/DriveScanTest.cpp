// What the burner reads from xorriso's answers about a drive and its disc.
#include <gtest/gtest.h>

#include "discburner/DiscBurner.h"
#include "discburner/DriveScan.h"

namespace {

using discburner::MediaState;

TEST(DriveScanTest, DriveIdentificationAndWritableKinds)
{
    const discburner::DriveInfo writer = discburner::ParseDriveInfo(
        "Drive current: -outdev '/dev/sr0'\n"
        "Drive type   : vendor 'HL-DT-ST' product 'DVDRAM GH24NSD1' revision 'LG00'\n"
        "Profile      : 0x0012 (DVD-RAM)\n"
        "Profile      : 0x0011 (DVD-R sequential recording)\n"
        "Profile      : 0x001B (DVD+R)\n"
        "Profile      : 0x0008 (CD-ROM)\n");
    EXPECT_EQ(writer.vendor, "HL-DT-ST");
    EXPECT_EQ(writer.product, "DVDRAM GH24NSD1");
    EXPECT_EQ(writer.revision, "LG00");
    EXPECT_EQ(writer.capabilities, DISCBURNER_CAP_READ_CD | DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDRAM |
                                       DISCBURNER_CAP_WRITE_DVDR | DISCBURNER_CAP_WRITE_DVDPR);
    EXPECT_NE(writer.capabilities & 0x3FCF8u, 0u);

    // A reader only: its capabilities lie outside the writer bits.
    const discburner::DriveInfo reader = discburner::ParseDriveInfo(
        "Drive type   : vendor 'X' product 'Y' revision 'Z'\n"
        "Profile      : 0x0010 (DVD-ROM)\n"
        "Profile      : 0x0008 (CD-ROM)\n");
    EXPECT_NE(reader.capabilities, 0u);
    EXPECT_EQ(reader.capabilities & 0x3FCF8u, 0u);
}

TEST(DriveScanTest, DiscStates)
{
    struct Case {
        const char* toc;
        MediaState state;
    };
    const Case cases[] = {
        {"Media current: is not present\n", MediaState::NotPresent},
        {"Media current: DVD-R sequential recording\nMedia status : is blank\n", MediaState::Blank},
        {"Media current: DVD+RW\nMedia status : is written , is appendable\n", MediaState::WrittenRewritable},
        {"Media current: DVD-RW sequential recording\nMedia status : is written , is closed\n",
         MediaState::WrittenRewritable},
        {"Media current: DVD-R sequential recording\nMedia status : is written , is closed\n",
         MediaState::WrittenClosed},
        {"xorriso : FAILURE : Cannot open\n", MediaState::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(discburner::ParseMediaState(c.toc), c.state) << c.toc;
}

} // namespace
