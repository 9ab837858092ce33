// The scripted runtime against Monado: the tests' misuse client breaks every
// rule the scripted runtime checks, once against each runtime under the same
// loader, and the two answers (and what each call left behind) are compared
// rule by rule. Where OpenXR leaves the answer open the scripted runtime
// gives Monado's; the differences that remain are listed below with the
// reason, and a difference that appears or goes away fails the test, so that
// the list stays true.
#include "build_paths.h"
#include "child_process.h"
#include "monado_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr auto client_limit = std::chrono::seconds(120);
constexpr auto kill_grace = std::chrono::seconds(2);

// Rules on which the two runtimes answer differently, each for a reason that
// runtime/README.md gives with the OpenXR wording.
const std::map<std::string, std::string> known_differences = {
    // OpenXR names the scripted runtime's answer; Monado does not check.
    {"action_space_not_pose", "must return XR_ERROR_ACTION_TYPE_MISMATCH for an action not of the pose type"},
    {"action_space_subaction_not_of_action", "must return XR_ERROR_PATH_UNSUPPORTED for a path not given at creation"},
    {"begin_session_before_ready_polled", "READY counts once the application has received it"},
    {"action_subaction_never_made", "XR_ERROR_PATH_INVALID: the provided XrPath was not valid"},
    {"suggest_profile_never_made", "XR_ERROR_PATH_INVALID: the provided XrPath was not valid"},
    // Valid usage that Monado does not check and the scripted runtime reports.
    {"action_type_invalid", "actionType must be a valid XrActionType value"},
    {"poll_event_buffer_type", "eventData's type must be XR_TYPE_EVENT_DATA_BUFFER"},
    {"swapchain_create_flags_unknown", "createFlags must be 0 or a valid combination of XrSwapchainCreateFlagBits"},
    {"swapchain_samples_zero", "no swapchain image has zero samples"},
    {"swapchain_samples_beyond_limit", "maxSwapchainSampleCount is the most the views support"},
    {"end_frame_layer_flags_unknown", "layerFlags must be 0 or a valid combination of XrCompositionLayerFlagBits"},
    {"end_frame_quad_eye_visibility_invalid", "eyeVisibility must be a valid XrEyeVisibility value"},
    {"end_frame_projection_view_type", "each view's type must be XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW"},
    {"binding_modification_other_type", "each binding modification must be a structure based on its header"},
    // A chain without a binding of an enabled API must get
    // XR_ERROR_GRAPHICS_DEVICE_INVALID; Monado answers
    // XR_ERROR_FUNCTION_UNSUPPORTED, a result for functions, not structures.
    {"vulkan_session_binding_other_api", "next must hold one binding of an enabled graphics API"},
    // Monado crashes on these (not asked of it, see below).
    {"action_subaction_paths_null", "Monado reads the null array"},
    {"attach_action_sets_null", "Monado reads the null array"},
    {"sync_actions_sets_null", "Monado reads the null array"},
    {"end_frame_layers_null", "Monado reads the null array"},
    {"end_frame_layer_null", "Monado reads the null layer"},
    {"swapchain_mip_count_zero", "monado-service crashes"},
    {"visibility_mask_view_index", "Monado asserts that the view index is one of its views"},
    {"binding_modifications_null", "Monado reads the null array"},
};

// Rules Monado does not check: it crashes on them, so they are not asked of it.
const char* const not_asked_of_monado = "action_subaction_paths_null,attach_action_sets_null,sync_actions_sets_null,"
                                        "end_frame_layers_null,end_frame_layer_null,swapchain_mip_count_zero,"
                                        "visibility_mask_view_index,binding_modifications_null";

struct answer {
    std::string function;
    std::string code;  // number and name
    std::string after;
};

struct client_run {
    child_exit exit;
    bool ended_in_time = false;
    std::string out;
    std::string err;
    std::vector<std::string> order;  // the rules in the order printed
    std::map<std::string, answer> answers;
    bool complete = false;  // the closing "probes: N" line came
};

client_run run_client(std::vector<std::string> environment, std::vector<std::string> arguments = {})
{
    client_run run;
    char dir[] = "/tmp/velmora-misuse-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return run;
    const std::string out_path = std::string(dir) + "/stdout";
    const std::string err_path = std::string(dir) + "/stderr";
    arguments.insert(arguments.begin(), build_paths::misuse_client_binary);
    const child_launch launch{.argv = std::move(arguments),
                              .environment = std::move(environment),
                              .stdout_path = out_path,
                              .stderr_path = err_path};
    child_process client;
    std::string error;
    if (!start_child(launch, client, error)) {
        run.err = error;
        return run;
    }
    run.ended_in_time = wait_for_child(client, client_limit, run.exit);
    if (!run.ended_in_time)
        run.exit = stop_child(client, kill_grace);
    run.out = read_text_file(out_path);
    run.err = read_text_file(err_path);
    std::filesystem::remove_all(dir);

    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word, rule, number, name;
        answer a;
        fields >> word;
        if (word == "probes:") {
            run.complete = true;
            continue;
        }
        if (word != "probe" || !(fields >> rule >> a.function >> number >> name >> a.after))
            continue;
        a.code = number + " " + name;
        run.order.push_back(rule);
        run.answers[rule] = a;
    }
    return run;
}

// The rules that reached the scripted runtime: its log is cut into probes by
// the client's /probe/<rule> paths (an instance probe by its application
// name), and a probe reached it when its function was called there.
std::set<std::string> rules_reaching_runtime(const std::string& log, const std::map<std::string, answer>& answers)
{
    std::set<std::string> reached;
    std::string current;
    std::istringstream lines(log);
    std::string line;
    auto field = [](const std::string& text, const std::string& key) {
        const std::string start = "\"" + key + "\":\"";
        const size_t at = text.find(start);
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + start.size();
        return text.substr(from, text.find('"', from) - from);
    };
    while (std::getline(lines, line)) {
        const std::string call = field(line, "call");
        const std::string path = field(line, "pathString");
        if (call == "xrStringToPath" && path.rfind("/probe/", 0) == 0) {
            current = path.substr(7);
            continue;
        }
        const std::string application = field(line, "applicationName");
        if (call == "xrCreateInstance" && answers.count(application))
            current = application;
        const auto probed = answers.find(current);
        if (probed != answers.end() && call == probed->second.function)
            reached.insert(current);
    }
    return reached;
}

std::string table_row(const std::string& rule, const std::string& function, const std::string& monado,
                      const std::string& scripted, const std::string& answered, const std::string& verdict)
{
    char row[512];
    std::snprintf(row, sizeof row, "%-44s %-34s %-52s %-52s %-8s %s\n", rule.c_str(), function.c_str(),
                  monado.c_str(), scripted.c_str(), answered.c_str(), verdict.c_str());
    return row;
}

TEST(runtime_differential, scripted_runtime_answers_as_monado)
{
    monado_service service;
    std::string error;
    ASSERT_TRUE(start_monado(service, simulated_controllers::simple, error)) << error;
    const client_run monado = run_client(monado_client_environment(service), {"--without", not_asked_of_monado});
    child_exit how;
    const bool monado_was_running = stop_monado(service, how);
    EXPECT_TRUE(monado_was_running) << "monado-service ended during the run (" << describe(how) << "):\n"
                                    << read_text_file(service.log_path);
    std::remove(service.log_path.c_str());

    const std::string log_path = service.runtime_dir + ".scripted.jsonl";
    const client_run scripted = run_client({std::string("XR_RUNTIME_JSON=") + build_paths::scripted_runtime_manifest,
                                            std::string("SCRIPTED_RUNTIME_SCENARIO=") + build_paths::differential_scenario,
                                            "SCRIPTED_RUNTIME_LOG=" + log_path});
    const std::string log = read_text_file(log_path);
    std::remove(log_path.c_str());

    for (const client_run* run : {&monado, &scripted}) {
        const char* runtime = run == &monado ? "Monado" : "the scripted runtime";
        ASSERT_TRUE(run->ended_in_time && run->exit.exited && run->exit.status == 0 && run->complete)
            << "the misuse client against " << runtime << " ended " << describe(run->exit) << ":\n"
            << run->out << "\nstderr:\n" << run->err;
    }
    EXPECT_EQ(monado.order, scripted.order) << "the two runs asked other rules";

    const std::set<std::string> reached = rules_reaching_runtime(log, scripted.answers);
    std::string table = table_row("rule", "function", "Monado", "scripted", "answered", "");
    int agreeing = 0;
    std::vector<std::string> unexpected;
    for (const std::string& rule : scripted.order) {
        const answer& ours = scripted.answers.at(rule);
        const auto theirs_at = monado.answers.find(rule);
        const answer theirs = theirs_at == monado.answers.end() ? answer{"", "(not asked)", "-"} : theirs_at->second;
        const bool same = ours.code == theirs.code && ours.after == theirs.after;
        const bool listed = known_differences.count(rule) != 0;
        agreeing += same;
        if (same == listed)
            unexpected.push_back(rule);
        const auto shown = [](const answer& a) { return a.after == "-" ? a.code : a.code + " " + a.after; };
        table += table_row(rule, ours.function, shown(theirs), shown(ours), reached.count(rule) ? "runtime" : "loader",
                           same ? (listed ? "AGREES, BUT LISTED" : "agrees") : (listed ? "differs (listed)" : "DIFFERS"));
    }
    std::printf("%s%d of %zu rules agree\n", table.c_str(), agreeing, scripted.order.size());
    for (const std::string& rule : unexpected) {
        ADD_FAILURE() << rule << ": "
                      << (known_differences.count(rule) ? "listed as a difference, but both runtimes answer alike"
                                                        : "the runtimes answer differently, and no reason is listed");
    }
}

}  // namespace
