// Whether the web view's drawing runs on the processor instead of a GPU.
//
// Without a GPU, Mesa draws the compositor's frames in software (llvmpipe),
// and every frame of a running animation costs the processor a full-window
// composite: the page's drifting ambient glows alone kept both cores about
// 80% busy in an idle window (measured), time taken from rendering and
// typing. The shell uses this to stop such decorative motion.
#pragma once

#include <filesystem>

namespace scrivlet::platform {

/// True when no GPU can draw: `always_software` (the value of
/// LIBGL_ALWAYS_SOFTWARE, may be null) turns Mesa's software switch on, or
/// `dri` holds no render node (`renderD*`) or cannot be read. A node that
/// exists is taken to draw, although its driver might not.
bool draws_in_software(const std::filesystem::path& dri, const char* always_software);

/// The same for this machine and environment.
bool draws_in_software();

/// A user style sheet for drawing without a GPU: it stops decorative motion
/// (the `--ambient-motion` custom property, which the page's ambient
/// animations take as their name, becomes `none`) and the decorative blurs
/// (`--glow-blur` and `--backdrop-blur`, which the page's filters take as
/// their value).
const char* still_motion_style();

}  // namespace scrivlet::platform
