/*
 * Calls the GL debug callback directly and compares what it writes to stderr with the exact
 * expected text. Every test goes through one helper that fixes the source, id, length and user
 * pointer, so just the type, severity and message vary.
 */
#include "render/window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string callback_output(GLenum type, GLenum severity, const char* message)
{
    testing::internal::CaptureStderr();
    gl_debug_callback(GL_DEBUG_SOURCE_API, type, 7, severity, -1, message, nullptr);
    // Flushed before the capture ends, so that buffered text is counted for this call.
    fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

TEST(GlDebugCallback, NotificationsPrintNothing)
{
    EXPECT_EQ(callback_output(GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_NOTIFICATION, "ignored"), "");
    EXPECT_EQ(callback_output(GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_NOTIFICATION, "ignored"), "");
}

TEST(GlDebugCallback, ErrorsCarryTheMarker)
{
    EXPECT_EQ(callback_output(GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, "invalid enum"),
              "GL CALLBACK: ** GL ERROR ** type = 0x824c, severity = 0x9146, message = invalid enum\n");
}

TEST(GlDebugCallback, OtherTypesLeaveTheMarkerEmpty)
{
    EXPECT_EQ(callback_output(GL_DEBUG_TYPE_PERFORMANCE, GL_DEBUG_SEVERITY_MEDIUM, "slow path"),
              "GL CALLBACK:  type = 0x8250, severity = 0x9147, message = slow path\n");
    EXPECT_EQ(callback_output(GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_LOW, "x"),
              "GL CALLBACK:  type = 0x8251, severity = 0x9148, message = x\n");
}

TEST(GlDebugCallback, MessageIsNeverReadAsAFormat)
{
    // If the message were used as a format, %s would read a missing argument and %n would write
    // through one, so the text has to come out unchanged.
    EXPECT_EQ(callback_output(GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, "%s%n%x"),
              "GL CALLBACK: ** GL ERROR ** type = 0x824c, severity = 0x9146, message = %s%n%x\n");
}

} // namespace
