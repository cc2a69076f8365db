#pragma once
// Puts a recording input backend in place of the display for one test.
#include <gtest/gtest.h>

#include <memory>

#include "platform/input/Input.h"

class RecordingInput : public ::testing::Test {
 protected:
  void SetUp() override { m_previous = plat::input::SetBackend(rec); }
  void TearDown() override { plat::input::SetBackend(m_previous); }
  std::shared_ptr<plat::input::RecordingBackend> rec = std::make_shared<plat::input::RecordingBackend>();

 private:
  std::shared_ptr<plat::input::Backend> m_previous;
};
