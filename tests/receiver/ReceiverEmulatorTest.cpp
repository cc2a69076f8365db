// The receiver profile's text form.
#include <gtest/gtest.h>

#include "ReceiverEmulator.h"

using hixemu::ReceiverProfile;

TEST(ReceiverProfileTest, ReadsEveryKey) {
  ReceiverProfile p;
  std::string error;
  ASSERT_TRUE(ReceiverProfile::Parse("# an old box\n version = 0x11E\nfbf=0x88\nfbf2=4\ndefaultCode=1\n"
                                     "name=Old Box\nwidth=1024\nheight=768\nbpp=16\npixelFormat=565\n"
                                     "imageWidth=800\nimageHeight=600\nabpp=16\npreBufMode=2\nfps=25\nformats=2\n",
                                     &p, &error))
      << error;
  EXPECT_EQ(p.version, 0x11E);
  EXPECT_EQ(p.fbf, 0x88);
  EXPECT_EQ(p.fbf2, 4);
  EXPECT_TRUE(p.defaultCode);
  EXPECT_EQ(p.name, "Old Box");
  EXPECT_EQ(p.width, 1024);
  EXPECT_EQ(p.pixelFormat, "565");
  EXPECT_EQ(p.imageHeight, 600);
  EXPECT_EQ(p.fps, 25);
  EXPECT_EQ(p.formats, std::vector<uint8_t>{2});
}

TEST(ReceiverProfileTest, RefusesWhatItDoesNotKnow) {
  for (const char* bad : {"colour=blue", "version", "version=twelve", "formats=4,x"}) {
    ReceiverProfile p;
    std::string error;
    EXPECT_FALSE(ReceiverProfile::Parse(bad, &p, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_EQ(p.version, ReceiverProfile{}.version) << "left as it was: " << bad;
  }
}
