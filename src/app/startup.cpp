#include "app/startup.h"

#include "app/app_state.h"
#include "cli/options.h"

#include <cstdlib>

int run_velmora(int argc, char** argv)
{
    auto* app = static_cast<app_state*>(malloc(sizeof(app_state)));
    if (app == nullptr)
        return 1;
    *app = default_app_state();
    parse_args(argc, argv, app);
    return 0;
}
