#pragma once

#include "monado_service.h"

#include <string>
#include <vector>

// What Velmora reports on Monado 25 (trixie) with the simulated HMD and two
// simulated controllers, the null compositor and Mesa's llvmpipe, as line
// patterns for find_block.

// Extensions of Velmora's registry that Monado lists, with their versions.
std::vector<std::string> monado_registry_extension_lines();

// From the first "enabling extension" line to the reference-space report.
std::vector<std::string> report_up_to_reference_spaces(bool xdev_space, const std::string& blend_mode);

// From the swapchain formats to the shader lines: what follows a play space
// that Monado created.
std::vector<std::string> report_after_reference_spaces();

// The device list of the first frame with -x: the HMD and the two controllers.
std::vector<std::string> monado_device_lines(simulated_controllers controllers);
