// The driver's strings without a current context: the GL library answers
// null, which must never reach a %s conversion.
#include "render/window.h"

#include <gtest/gtest.h>

namespace {

TEST(GlString, WithoutAContextIsTheNullText)
{
    ASSERT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_STREQ(gl_string(GL_VERSION), "(null)");
    EXPECT_STREQ(gl_string(GL_RENDERER), "(null)");
}

} // namespace
