/*
 * Passes the command line to run_velmora, whose result becomes the exit status.
 */
#include "app/startup.h"

#include <SDL2/SDL.h>

int main(int argc, char** argv)
{
    return run_velmora(argc, argv);
}
