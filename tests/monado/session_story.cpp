/*
 * Gives, in order, the lines expected of a session: a common opening, the further state changes
 * when asked for, and a common last line.
 */
#include "session_story.h"

std::vector<std::string> session_story(bool to_the_end)
{
    std::vector<std::string> story = {
        "EVENT: app->oxr.session app->oxr.state changed from 0 to 1",
        "EVENT: app->oxr.session app->oxr.state changed from 1 to 2",
        "Session started!",
    };
    if (to_the_end) {
        // Each change starts from the state where the one before ended, in OpenXR's numbering: up
        // to 5 (focused), then down through 6 (stopping) to 8 (exiting).
        story.insert(story.end(), {
            "EVENT: app->oxr.session app->oxr.state changed from 2 to 3",
            "EVENT: app->oxr.session app->oxr.state changed from 3 to 4",
            "EVENT: app->oxr.session app->oxr.state changed from 4 to 5",
            "Requesting exit...",
            "EVENT: app->oxr.session app->oxr.state changed from 5 to 4",
            "EVENT: app->oxr.session app->oxr.state changed from 4 to 3",
            "EVENT: app->oxr.session app->oxr.state changed from 3 to 6",
            "EVENT: app->oxr.session app->oxr.state changed from 6 to 1",
            "EVENT: app->oxr.session app->oxr.state changed from 1 to 8",
        });
    }
    // Added last in both cases, making 4 lines or 13.
    story.push_back("Cleaned up!");
    return story;
}
