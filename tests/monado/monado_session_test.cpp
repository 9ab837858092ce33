// Velmora's sessions on Monado, a real OpenXR runtime: each test starts its
// own monado-service (null compositor, simulated HMD and controllers), runs
// a client against it and stops the service by its process id.
#include "child_process.h"
#include "monado_service.h"
#include "session_run.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class monado_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(start_monado(service, error)) << error;
    }

    void TearDown() override
    {
        child_exit how;
        const bool was_running = stop_monado(service, how);
        EXPECT_TRUE(was_running) << "monado-service ended during the test (" << describe(how) << "):\n"
                                 << read_text_file(service.log_path);
        std::remove(service.log_path.c_str());
    }

    monado_service service;
};

// The pipeline itself (root, display, service, loader) with Khronos hello_xr
// on Vulkan: a session reaches the focused state, and a key press on its
// terminal ends it.
TEST_F(monado_test, hello_xr_runs_a_session)
{
    const std::string out_path = service.runtime_dir + ".hello_xr";
    child_spec spec{
        .argv = {"stdbuf", "-oL", "hello_xr", "-g", "Vulkan2"},
        .environment = monado_client_environment(service),
        .stdout_path = out_path,
        .stderr_path = out_path,
        .stdin_pipe = true,
    };
    child_process hello_xr;
    std::string error;
    ASSERT_TRUE(start_child(spec, hello_xr, error)) << error;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    child_exit how;
    bool focused = false;
    while (!focused && std::chrono::steady_clock::now() < deadline &&
           !wait_for_child(hello_xr, std::chrono::milliseconds(0), how)) {
        focused = read_text_file(out_path).find("->XR_SESSION_STATE_FOCUSED") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    write_to_child(hello_xr, "\n");
    const bool ended = wait_for_child(hello_xr, std::chrono::seconds(20), how);
    if (!ended)
        how = stop_child(hello_xr, std::chrono::seconds(2));
    const std::string out = read_text_file(out_path);
    std::remove(out_path.c_str());

    EXPECT_TRUE(focused) << out;
    EXPECT_TRUE(ended) << out;
    EXPECT_TRUE(how.exited && how.status == 0) << describe(how) << "\n" << out;
}

}  // namespace
