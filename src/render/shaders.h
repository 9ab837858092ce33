#pragma once

// The program's two shaders. Both need explicit uniform locations, which the
// renderer relies on (model 2, uniformColor 1, view 3, proj 4, busyLoops 6).

inline constexpr const char* vertex_shader_source =
    "#version 330 core\n"
    "#extension GL_ARB_explicit_uniform_location : require\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 2) uniform mat4 model;\n"
    "layout(location = 3) uniform mat4 view;\n"
    "layout(location = 4) uniform mat4 proj;\n"
    "layout(location = 5) in vec2 aColor;\n"
    "out vec2 vertexColor;\n"
    "void main() {\n"
    "\tgl_Position = proj * view * model * vec4(aPos.x, aPos.y, aPos.z, 1.0);\n"
    "\tvertexColor = aColor;\n"
    "}\n";

// A uniform colour of (0, 0, 0, 0) selects the vertex colours; busy loops
// load the GPU and saturate the red channel.
inline constexpr const char* fragment_shader_source =
    "#version 330 core\n"
    "#extension GL_ARB_explicit_uniform_location : require\n"
    "layout(location = 0) out vec4 FragColor;\n"
    "layout(location = 1) uniform vec4 uniformColor;\n"
    "layout(location = 6) uniform int busyLoops;\n"
    "in vec2 vertexColor;\n"
    "void main() {\n"
    "\tFragColor = (uniformColor.x < 0.01 && uniformColor.y < 0.01 && uniformColor.z < 0.01 && "
    "uniformColor.w < 0.01 ? vec4(vertexColor, 1.0, 1.0) : uniformColor);\n"
    "if (busyLoops > 0) { float x = 500000.f;\n"
    " for (int i = 0; i < busyLoops; i++) { x = sqrt(x) * 2.f; }\n"
    " FragColor.x = x;\n"
    "}}\n";
