// The wizard's pictures: each one its dialog loads, at the size it is drawn.
#include "ImageChecks.h"

namespace {

using imagecheck::Expected;
using imagecheck::Frames;
using imagecheck::Key;
using plat::win::ResourceType;

constexpr ResourceType B = ResourceType::Bitmap;

// Picture controls draw bitmaps as they are: none is keyed. The side picture's
// size is the wizard's own choice (it sits over the page's left band).
const std::vector<Expected> kWizardImages = {
    {150, B, 500, 294, 1, Key::None, Frames::Plain, "page background, picture 1036"},
    {146, B, 196, 294, 1, Key::None, Frames::Plain, "side picture, picture 1002"},
    {153, B, 16, 16, 1, Key::None, Frames::Plain, "info icon, picture 1067"},
    {138, B, 20, 20, 1, Key::None, Frames::Plain, "overall star, earned"},
    {137, B, 20, 20, 1, Key::None, Frames::Plain, "overall star, not earned"},
    {154, B, 15, 15, 1, Key::None, Frames::Plain, "CPU and graphic star, earned"},
    {159, B, 15, 15, 1, Key::None, Frames::Plain, "CPU and graphic star, not earned"},
    {128, ResourceType::Icon, 64, 64, 1, Key::None, Frames::Plain, "dialog icon"},
};

TEST(WizardImages, EveryPictureIsRegisteredAtItsSize) { imagecheck::ExpectRegistered(kWizardImages); }

TEST(WizardImages, PillowAndIdentifyReadThem) { imagecheck::ExpectReadableByOthers(kWizardImages); }

}  // namespace
