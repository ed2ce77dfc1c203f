#include "platform/rendering.h"

#include <gtest/gtest.h>

#include "test_tree.h"

namespace scrivlet::platform {
namespace {

TEST(DrawsInSoftware, FollowsRenderNodesAndMesasOverride) {
  test_support::TempTree gpu;
  gpu.file("card0");
  gpu.file("renderD128");
  test_support::TempTree no_render_node;
  no_render_node.file("card0");
  const auto missing = gpu.root() / "absent";

  struct Case {
    std::filesystem::path dri;
    const char* always_software;
    bool software;
  };
  // clang-format off
  const Case cases[] = {
      {gpu.root(), nullptr, false},
      {gpu.root(), "", false},
      {gpu.root(), "0", false},
      {gpu.root(), "false", false},
      {gpu.root(), "no", false},
      {gpu.root(), "2", false},
      {gpu.root(), "1", true},
      {gpu.root(), "true", true},
      {gpu.root(), "YES", true},
      {gpu.root(), "y", true},
      {no_render_node.root(), nullptr, true},
      {missing, nullptr, true},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(draws_in_software(c.dri, c.always_software), c.software)
        << c.dri
        << " LIBGL_ALWAYS_SOFTWARE=" << (c.always_software ? c.always_software : "(unset)");
  }
}

}  // namespace
}  // namespace scrivlet::platform
