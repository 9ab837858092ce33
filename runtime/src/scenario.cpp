/*
 * Turns the scenario JSON and the compact fault list into the structures that script the simulated
 * runtime. A scenario is filled from defaults first, and the reader then overwrites what the JSON
 * names, so an empty document gives a complete scenario. Small converters each take a JSON value
 * and its place as text. They throw on bad input, and parse_scenario_text turns the exception into
 * an error string and a false result. Per-frame data is kept as lists of inclusive frame ranges in
 * document order, which input_at searches from the back so that later entries win. Some steps
 * depend on earlier ones: the default extensions need the graphics APIs, and the default planes
 * need the stage bounds.
 */
#include "scenario.h"

#include "graphics.h"
#include "interaction_profiles.h"
#include "names.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

namespace scripted {
namespace {

using json = nlohmann::json;

// A malformed scenario: the message names the place.
struct scenario_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn, this lets a converter with a return value end in a call to fail without a dummy
// return after it. The place comes first in the message, as in "frames[2].head: must be an
// object".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw scenario_error(where + ": " + what);
}

// Unknown keys are refused so that a misspelt key cannot silently keep a default.
void check_keys(const json& object, const std::string& where, std::initializer_list<const char*> allowed) {
    // Iterating a number or a string as if it were an object would give misleading errors, so the
    // shape is settled first. Callers rely on this too: after check_keys they look keys up without
    // testing the type again.
    if (!object.is_object()) fail(where, "must be an object");
    for (const auto& item : object.items()) {
        bool known = false;
        // The match is exact and case-sensitive. A key added to a reader therefore has to be added
        // to its allowed list as well, or scenarios that use it are refused.
        for (const char* key : allowed) known = known || item.key() == key;
        if (!known) fail(where, "unknown key \"" + item.key() + "\"");
    }
}

// An integer passes through without being looked up, so a scenario can script a value that has no
// name. A string has to be a name that enum_value knows for this kind.
int64_t enum_of(const json& value, enum_kind kind, const std::string& where) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_string()) {
        if (auto number = enum_value(kind, value.get<std::string>())) return *number;
        fail(where, "unknown name " + value.get<std::string>());
    }
    fail(where, "must be a name or a number");
}

// A name without its "XR_..." prefix, as well as the full one.
int64_t prefixed_enum_of(const json& value, enum_kind kind, const std::string& prefix, const std::string& where) {
    if (value.is_string()) {
        std::string name = value.get<std::string>();
        // rfind with position 0 tests only the start of the string. With the reference space
        // prefix, "LOCAL" becomes "XR_REFERENCE_SPACE_TYPE_LOCAL", while a name that already
        // starts with "XR_" is looked up unchanged.
        if (name.rfind("XR_", 0) != 0) name = prefix + name;
        return enum_of(json(name), kind, where);
    }
    return enum_of(value, kind, where);
}

int64_t reference_space_of(const json& value, const std::string& where) {
    return prefixed_enum_of(value, enum_kind::reference_space_type, "XR_REFERENCE_SPACE_TYPE_", where);
}

int64_t session_state_of(const json& value, const std::string& where) {
    return prefixed_enum_of(value, enum_kind::session_state, "XR_SESSION_STATE_", where);
}

XrResult result_of(const json& value, const std::string& where) {
    return static_cast<XrResult>(enum_of(value, enum_kind::result, where));
}

// Tries the three spellings in turn: a JSON integer, a name known to format_by_name, then number
// text. The name lookup has to precede strtoll, which would reject a name as having no digits.
int64_t format_of(const json& value, const std::string& where) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (!value.is_string()) fail(where, "a format is a number, a hexadecimal string or an API's name of one");
    std::string text = value.get<std::string>();
    if (std::optional<int64_t> named = format_by_name(text)) return *named;
    char* end = nullptr;
    // Base 0 lets the text choose its base: "0x8C43" gives 35907, "35907" gives the same value,
    // and a leading 0 without the x means octal.
    long long number = std::strtoll(text.c_str(), &end, 0);
    // The first test catches text with no digits at all, the second catches characters left over
    // after the number, such as "12abc".
    if (end == text.c_str() || *end != '\0') fail(where, "unknown format " + text);
    return number;
}

// A plain number is taken as an already packed XrVersion, not as a major version. The other two
// forms are packed here: "1.0.34" and [1, 0, 34] both give major 1 in the top 16 bits, minor 0 in
// the next 16 and patch 34 in the low 32. A negative number matches none of the forms and is
// refused.
XrVersion version_of(const json& value, const std::string& where) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_array() && value.size() == 3) {
        return XR_MAKE_VERSION(value[0].get<uint64_t>(), value[1].get<uint64_t>(), value[2].get<uint64_t>());
    }
    if (value.is_string()) {
        unsigned major = 0, minor = 0, patch = 0;
        if (std::sscanf(value.get<std::string>().c_str(), "%u.%u.%u", &major, &minor, &patch) == 3) {
            return XR_MAKE_VERSION(major, minor, patch);
        }
    }
    fail(where, "a version is \"major.minor.patch\", [major, minor, patch] or a number");
}

// The length is checked here; an element that is not a number makes get<float> throw the JSON
// library's own exception, which parse_scenario_text reports like any other failure.
XrVector3f vector3_of(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 3) fail(where, "must be [x, y, z]");
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

XrPosef pose_of(const json& value, const std::string& where) {
    check_keys(value, where, {"position", "orientation"});
    // Starts from the identity, with w = 1, so that a pose naming only a position keeps its axes
    // aligned with the space and one naming only an orientation stays at the origin. XrPosef holds
    // the orientation before the position, which is why the four-element part comes first.
    XrPosef pose{{0, 0, 0, 1}, {0, 0, 0}};
    if (value.contains("position")) pose.position = vector3_of(value["position"], where + ".position");
    if (value.contains("orientation")) {
        const json& q = value["orientation"];
        if (!q.is_array() || q.size() != 4) fail(where + ".orientation", "must be [x, y, z, w]");
        // The scenario writes w last, the same order as XrQuaternionf's members.
        pose.orientation = {q[0].get<float>(), q[1].get<float>(), q[2].get<float>(), q[3].get<float>()};
    }
    return pose;
}

// Accepts [left, right, up, down] in the member order of XrFovf, or an object with those names. In
// the object form all four are required, since at() throws on a missing key; there is no default
// for a single angle.
XrFovf fov_of(const json& value, const std::string& where) {
    if (value.is_array() && value.size() == 4) {
        return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>(), value[3].get<float>()};
    }
    check_keys(value, where, {"left", "right", "up", "down"});
    return {value.at("left").get<float>(), value.at("right").get<float>(), value.at("up").get<float>(),
            value.at("down").get<float>()};
}

// Converts an array element by element and extends the place with the index, so an error in the
// third event is reported at "events[2]". The converter gets the element and that place. An empty
// array gives an empty vector, and the caller decides whether that is acceptable.
template <typename T, typename Convert>
std::vector<T> list_of(const json& value, const std::string& where, Convert&& convert) {
    if (!value.is_array()) fail(where, "must be a list");
    std::vector<T> out;
    for (size_t i = 0; i < value.size(); ++i) out.push_back(convert(value[i], where + "[" + std::to_string(i) + "]"));
    return out;
}

// Enum is the element type stored, which need not be an enum: blend modes are collected as int32_t
// through the same path. The cast is unchecked, so integers without an enumerant survive it.
template <typename Enum>
std::vector<Enum> enum_list(const json& value, const std::string& where, enum_kind kind) {
    return list_of<Enum>(value, where,
                         [kind](const json& v, const std::string& w) { return static_cast<Enum>(enum_of(v, kind, w)); });
}

// Separate from enum_list because session states may be written without their prefix, which
// enum_of alone would not find.
std::vector<XrSessionState> state_list(const json& value, const std::string& where) {
    return list_of<XrSessionState>(value, where, [](const json& v, const std::string& w) {
        return static_cast<XrSessionState>(session_state_of(v, w));
    });
}

// ---------------------------------------------------------------- offers

// In Monado's order: KHR, then EXT, then the vendors' extensions, each group
// alphabetical.
std::vector<extension_offer> default_extensions(const std::array<bool, graphics_api_count>& apis) {
    std::vector<extension_offer> offers{{XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME, 1},
                                        {XR_KHR_COMPOSITION_LAYER_CYLINDER_EXTENSION_NAME, 4},
                                        {XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME, 6},
                                        {XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME, 1},
                                        {XR_KHR_LOCATE_SPACES_EXTENSION_NAME, 1}};
    // Inserted at this point, and not appended at the end, to keep the KHR group alphabetical:
    // OPENGL falls between LOCATE_SPACES and VISIBILITY_MASK. The number beside each name is the
    // extension version that is offered.
    if (apis[static_cast<size_t>(graphics_api::opengl)]) offers.push_back({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, 10});
    offers.push_back({XR_KHR_VISIBILITY_MASK_EXTENSION_NAME, 2});
    // Both Vulkan extensions depend on the one flag. A scenario that offers just one of them has
    // to write out its own "extensions" list.
    if (apis[static_cast<size_t>(graphics_api::vulkan)]) {
        offers.push_back({XR_KHR_VULKAN_ENABLE_EXTENSION_NAME, 8});
        offers.push_back({XR_KHR_VULKAN_ENABLE2_EXTENSION_NAME, 2});
    }
    offers.insert(offers.end(), {{XR_EXT_DPAD_BINDING_EXTENSION_NAME, 1},
                                 {XR_EXT_EYE_GAZE_INTERACTION_EXTENSION_NAME, 2},
                                 {XR_EXT_HAND_INTERACTION_EXTENSION_NAME, 1},
                                 {XR_EXT_HAND_TRACKING_EXTENSION_NAME, 4},
                                 {XR_EXT_LOCAL_FLOOR_EXTENSION_NAME, 1},
                                 {XR_EXT_PLANE_DETECTION_EXTENSION_NAME, 2},
                                 {XR_EXT_USER_PRESENCE_EXTENSION_NAME, 1},
                                 {XR_FB_DISPLAY_REFRESH_RATE_EXTENSION_NAME, 1},
                                 {XR_MNDX_XDEV_SPACE_EXTENSION_NAME, 1}});
    return offers;
}

// Used as the device list for all frames until a scripted "xdevs" range replaces it. The two
// controller positions equal the default palm positions in hand_of_side, so unscripted hands and
// controllers coincide; change them together.
std::vector<xdev_offer> default_xdevs() {
    return {{1, "Scripted HMD", "scripted-hmd-0", true, {{0, 0, 0, 1}, {0, 1.6f, 0}}},
            {2, "Scripted Left Controller", "scripted-left-0", true, {{0, 0, 0, 1}, {-0.2f, 1.2f, -0.3f}}},
            {3, "Scripted Right Controller", "scripted-right-0", true, {{0, 0, 0, 1}, {0.2f, 1.2f, -0.3f}}}};
}

// A bare string is shorthand for version 1, as is an object without "version". The object form has
// to have a name.
extension_offer extension_of(const json& value, const std::string& where) {
    if (value.is_string()) return {value.get<std::string>(), 1};
    check_keys(value, where, {"name", "version"});
    return {value.at("name").get<std::string>(), value.value("version", 1u)};
}

// ---------------------------------------------------------------- plane detection

struct scenario_name {
    // Written in the scenario as it stands here. The names are matched exactly and are also listed
    // in the error message of named_value_of.
    const char* name;
    // Wide enough for flag bits as well as enumerants, so that one lookup serves all three tables;
    // the callers cast the result back to the OpenXR type.
    int64_t value;
};

// These are bits to be combined, unlike the two tables below, from which a plane takes a single
// value.
constexpr scenario_name plane_detection_features[] = {
    {"plane_detection", XR_PLANE_DETECTION_CAPABILITY_PLANE_DETECTION_BIT_EXT},
    {"plane_holes", XR_PLANE_DETECTION_CAPABILITY_PLANE_HOLES_BIT_EXT},
    {"semantic_ceiling", XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_CEILING_BIT_EXT},
    {"semantic_floor", XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_FLOOR_BIT_EXT},
    {"semantic_wall", XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_WALL_BIT_EXT},
    {"semantic_platform", XR_PLANE_DETECTION_CAPABILITY_SEMANTIC_PLATFORM_BIT_EXT},
    {"orientation", XR_PLANE_DETECTION_CAPABILITY_ORIENTATION_BIT_EXT},
};
// Matched against a plane's "orientation", which describes how the surface faces. It is
// independent of the plane's pose: the two are not compared, so a scenario has to keep them
// consistent itself.
constexpr scenario_name plane_orientations[] = {
    {"horizontal_upward", XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_UPWARD_EXT},
    {"horizontal_downward", XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_DOWNWARD_EXT},
    {"vertical", XR_PLANE_DETECTOR_ORIENTATION_VERTICAL_EXT},
    {"arbitrary", XR_PLANE_DETECTOR_ORIENTATION_ARBITRARY_EXT},
};
// "undefined" is an ordinary entry, so a scenario can state that a plane has no known meaning.
constexpr scenario_name plane_semantic_types[] = {
    {"undefined", XR_PLANE_DETECTOR_SEMANTIC_TYPE_UNDEFINED_EXT},
    {"ceiling", XR_PLANE_DETECTOR_SEMANTIC_TYPE_CEILING_EXT},
    {"floor", XR_PLANE_DETECTOR_SEMANTIC_TYPE_FLOOR_EXT},
    {"wall", XR_PLANE_DETECTOR_SEMANTIC_TYPE_WALL_EXT},
    {"platform", XR_PLANE_DETECTOR_SEMANTIC_TYPE_PLATFORM_EXT},
};

// One of the table's names, or any integer (a value no enumerant has).
template <size_t N>
int64_t named_value_of(const json& value, const scenario_name (&names)[N], const std::string& where) {
    // Integers are returned before the table is consulted, which leaves the loop to deal with
    // names.
    if (value.is_number_integer()) return value.get<int64_t>();
    // Collects the names passed over while searching. When the loop finishes without a match, it
    // holds the whole table, ready for the message.
    std::string known;
    for (const auto& entry : names) {
        if (value.is_string() && value.get<std::string>() == entry.name) return entry.value;
        known += std::string(known.empty() ? "" : ", ") + entry.name;
    }
    fail(where, "must be a number or one of " + known);
}

// An unsigned number is the complete flag mask; a list is combined with OR. For example
// ["plane_detection", "orientation"] gives 0x1 | 0x40 = 0x41. An integer inside the list is a mask
// to OR in, not the position of a bit. An empty list gives 0, no capability.
XrPlaneDetectionCapabilityFlagsEXT plane_detection_features_of(const json& value, const std::string& where) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    XrPlaneDetectionCapabilityFlagsEXT features = 0;
    for (int64_t bit : list_of<int64_t>(value, where, [](const json& v, const std::string& w) {
             return named_value_of(v, plane_detection_features, w);
         })) {
        features |= static_cast<XrPlaneDetectionCapabilityFlagsEXT>(bit);
    }
    return features;
}

// Twice the signed area: positive for a counter-clockwise polygon.
float twice_signed_area(const std::vector<XrVector2f>& polygon) {
    float sum = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const XrVector2f& a = polygon[i];
        // The remainder joins the last vertex to the first, so a scenario lists a contour without
        // repeating its starting point.
        const XrVector2f& b = polygon[(i + 1) % polygon.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

std::vector<XrVector2f> polygon_of(const json& value, const std::string& where) {
    std::vector<XrVector2f> polygon = list_of<XrVector2f>(value, where, [](const json& v, const std::string& w) {
        if (!v.is_array() || v.size() != 2) fail(w, "must be [x, y]");
        return XrVector2f{v[0].get<float>(), v[1].get<float>()};
    });
    // Fewer than three vertices enclose no area, and the winding check in plane_of would then have
    // no sign to go by.
    if (polygon.size() < 3) fail(where, "a polygon has at least three vertices");
    return polygon;
}

// The rectangle of the extents, counter-clockwise.
std::vector<XrVector2f> extents_polygon(XrExtent2Df extents) {
    // The polygon is centred on the plane's own origin, so the pose marks the middle of the
    // rectangle. Extents of 2 by 1 give corners at x = ±1 and y = ±0.5. Starting at the lower left
    // and going right first makes it counter-clockwise, the winding plane_of demands of an outside
    // contour.
    float x = extents.width / 2, y = extents.height / 2;
    return {{-x, -y}, {x, -y}, {x, y}, {-x, y}};
}

// Reads one plane, with plane_offer's own defaults for what is left out. The id is provisional
// here: read_plane_detection replaces it when the scenario gave none, because only the list knows
// the plane's position.
plane_offer plane_of(const json& value, const std::string& where) {
    check_keys(value, where,
               {"id", "pose", "extents", "orientation", "semantic_type", "location_flags", "polygons"});
    plane_offer plane;
    plane.id = value.value("id", plane.id);
    if (value.contains("pose")) plane.pose = pose_of(value["pose"], where + ".pose");
    if (value.contains("extents")) {
        const json& extents = value["extents"];
        if (!extents.is_array() || extents.size() != 2) fail(where + ".extents", "must be [width, height]");
        plane.extents = {extents[0].get<float>(), extents[1].get<float>()};
        // Zero is allowed. The test is written as a negated "not less than zero", so a value that
        // compares false with everything is refused as well.
        if (!(plane.extents.width >= 0 && plane.extents.height >= 0)) fail(where + ".extents", "must not be negative");
    }
    if (value.contains("orientation")) {
        plane.orientation = static_cast<XrPlaneDetectorOrientationEXT>(
            named_value_of(value["orientation"], plane_orientations, where + ".orientation"));
    }
    if (value.contains("semantic_type")) {
        plane.semantic_type = static_cast<XrPlaneDetectorSemanticTypeEXT>(
            named_value_of(value["semantic_type"], plane_semantic_types, where + ".semantic_type"));
    }
    plane.location_flags = value.value("location_flags", plane.location_flags);
    if (value.contains("polygons")) {
        plane.polygons = list_of<std::vector<XrVector2f>>(value["polygons"], where + ".polygons", polygon_of);
        // The first contour is the outside and the later ones are holes, so an empty list would
        // leave a plane without an outline. To get the rectangle of the extents, a scenario leaves
        // the key out.
        if (plane.polygons.empty()) fail(where + ".polygons", "needs the outside contour");
        for (size_t i = 0; i < plane.polygons.size(); ++i) {
            // OpenXR's winding, so that a scenario cannot make the runtime break it.
            bool counter_clockwise = twice_signed_area(plane.polygons[i]) > 0;
            // The first contour has to be counter-clockwise and the others not, which is one
            // comparison: the winding must equal "is the first". An outside contour of zero area
            // counts as not counter-clockwise and is refused.
            if (counter_clockwise != (i == 0)) {
                fail(where + ".polygons[" + std::to_string(i) + "]",
                     i == 0 ? "the outside contour runs counter-clockwise" : "a hole runs clockwise");
            }
        }
    } else {
        // Uses the extents as read above, so the two agree. When polygons are given, the extents
        // are not recalculated from them.
        plane.polygons = {extents_polygon(plane.extents)};
    }
    return plane;
}

// A room on the stage: its floor, its ceiling, the wall ahead and a table.
std::vector<plane_offer> default_planes(XrExtent2Df stage) {
    // The sine and cosine of 45 degrees, so each quaternion below turns by 90 degrees about x.
    // With the negative x part, a plane's +z normal ends up pointing along +y, and its height runs
    // along -z; with the positive one the normal points down.
    constexpr float half_turn = 0.70710678f;
    const XrQuaternionf facing_up{-half_turn, 0, 0, half_turn}, facing_down{half_turn, 0, 0, half_turn};
    auto plane = [](uint64_t id, XrPosef pose, XrExtent2Df extents, XrPlaneDetectorOrientationEXT orientation,
                    XrPlaneDetectorSemanticTypeEXT semantic_type) {
        return plane_offer{id, pose, extents, orientation, semantic_type, 0xF, {extents_polygon(extents)}};
    };
    // The parts are placed to meet. The ceiling lies at 2.5, and the wall, 2.5 high and centred at
    // 1.25, spans from 0 to 2.5. The wall stands at -stage.height / 2, the far edge of a floor
    // centred on the origin: at a stage height of 3, z is -1.5. A change to the room's height has
    // to touch the ceiling and both numbers of the wall.
    return {plane(1, {facing_up, {0, 0, 0}}, stage, XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_UPWARD_EXT,
                  XR_PLANE_DETECTOR_SEMANTIC_TYPE_FLOOR_EXT),
            plane(2, {facing_down, {0, 2.5f, 0}}, stage, XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_DOWNWARD_EXT,
                  XR_PLANE_DETECTOR_SEMANTIC_TYPE_CEILING_EXT),
            plane(3, {{0, 0, 0, 1}, {0, 1.25f, -stage.height / 2}}, {stage.width, 2.5f},
                  XR_PLANE_DETECTOR_ORIENTATION_VERTICAL_EXT, XR_PLANE_DETECTOR_SEMANTIC_TYPE_WALL_EXT),
            plane(4, {facing_up, {0, 0.75f, -0.5f}}, {1.2f, 0.8f}, XR_PLANE_DETECTOR_ORIENTATION_HORIZONTAL_UPWARD_EXT,
                  XR_PLANE_DETECTOR_SEMANTIC_TYPE_PLATFORM_EXT)};
}

// Has to run after "stage_bounds" is read, because the default room is sized from it. The default
// planes are used if either the whole section or just its "planes" key is missing; an empty
// "planes" list is kept and means that there is nothing to detect.
void read_plane_detection(const json& root, scenario& sc) {
    if (!root.contains("plane_detection")) {
        sc.plane_detection.planes = default_planes(sc.stage_bounds);
        return;
    }
    const json& value = root["plane_detection"];
    const std::string where = "plane_detection";
    check_keys(value, where, {"pending_frames", "planes"});
    sc.plane_detection.pending_frames = value.value("pending_frames", sc.plane_detection.pending_frames);
    if (!value.contains("planes")) {
        sc.plane_detection.planes = default_planes(sc.stage_bounds);
        return;
    }
    auto& planes = sc.plane_detection.planes;
    planes = list_of<plane_offer>(value["planes"], where + ".planes", plane_of);
    for (size_t i = 0; i < planes.size(); ++i) {
        // Looks at the JSON and not at the parsed plane, since a default id cannot be told from a
        // written one there. The position counts from 1, so the first plane without an id becomes
        // plane 1.
        if (!value["planes"][i].contains("id")) planes[i].id = i + 1;
        // Compares with the planes before this one, whose ids are already final. Written and
        // assigned ids can collide: if the first plane is given id 2 and the second has none, the
        // second is assigned 2 and the scenario is refused.
        for (size_t j = 0; j < i; ++j) {
            if (planes[j].id == planes[i].id) {
                fail(where + ".planes[" + std::to_string(i) + "].id", "plane " + std::to_string(planes[i].id) + " twice");
            }
        }
    }
}

// Each value() call passes the present value as its fallback, so a missing key leaves the field
// alone. The fallback also sets the type the JSON is converted to.
void read_system(const json& value, system_offer& system) {
    const std::string where = "system";
    check_keys(value, where,
               {"id", "name", "vendor_id", "max_layer_count", "max_swapchain_width", "max_swapchain_height",
                "orientation_tracking", "position_tracking", "hand_tracking", "xdev_space", "user_presence",
                "eye_gaze_interaction", "plane_detection", "form_factors", "unavailable_form_factors"});
    system.id = value.value("id", system.id);
    system.name = value.value("name", system.name);
    system.vendor_id = value.value("vendor_id", system.vendor_id);
    system.max_layer_count = value.value("max_layer_count", system.max_layer_count);
    system.max_swapchain_width = value.value("max_swapchain_width", system.max_swapchain_width);
    system.max_swapchain_height = value.value("max_swapchain_height", system.max_swapchain_height);
    system.orientation_tracking = value.value("orientation_tracking", system.orientation_tracking);
    system.position_tracking = value.value("position_tracking", system.position_tracking);
    system.hand_tracking = value.value("hand_tracking", system.hand_tracking);
    system.xdev_space = value.value("xdev_space", system.xdev_space);
    system.user_presence = value.value("user_presence", system.user_presence);
    system.eye_gaze_interaction = value.value("eye_gaze_interaction", system.eye_gaze_interaction);
    // Not read through value() like the fields above, because it may be a list of names as well as
    // a number.
    if (value.contains("plane_detection")) {
        system.plane_detection = plane_detection_features_of(value["plane_detection"], where + ".plane_detection");
    }
    // A given list replaces the default one completely; nothing is merged. The same holds for the
    // unavailable form factors below.
    if (value.contains("form_factors")) {
        system.form_factors = enum_list<XrFormFactor>(value["form_factors"], where + ".form_factors",
                                                      enum_kind::form_factor);
    }
    if (value.contains("unavailable_form_factors")) {
        system.unavailable_form_factors = enum_list<XrFormFactor>(
            value["unavailable_form_factors"], where + ".unavailable_form_factors", enum_kind::form_factor);
    }
}

// Missing keys keep view_offer's defaults. The recommended and maximum values are stored
// independently, so raising one does not raise the other.
view_offer view_of(const json& value, const std::string& where) {
    check_keys(value, where,
               {"recommended_width", "recommended_height", "max_width", "max_height", "recommended_samples",
                "max_samples"});
    view_offer view;
    view.recommended_width = value.value("recommended_width", view.recommended_width);
    view.recommended_height = value.value("recommended_height", view.recommended_height);
    view.max_width = value.value("max_width", view.max_width);
    view.max_height = value.value("max_height", view.max_height);
    view.recommended_samples = value.value("recommended_samples", view.recommended_samples);
    view.max_samples = value.value("max_samples", view.max_samples);
    return view;
}

// "views" and "blend_modes" may stay empty here. read_scenario fills the empty ones afterwards
// from the top level of the scenario or from defaults, which it can do only once all
// configurations are known.
view_configuration_offer view_configuration_of(const json& value, const std::string& where) {
    check_keys(value, where, {"type", "fov_mutable", "views", "blend_modes"});
    view_configuration_offer offer;
    if (value.contains("type")) {
        offer.type = static_cast<XrViewConfigurationType>(
            enum_of(value["type"], enum_kind::view_configuration_type, where + ".type"));
    }
    offer.fov_mutable = value.value("fov_mutable", offer.fov_mutable);
    if (value.contains("views")) offer.views = list_of<view_offer>(value["views"], where + ".views", view_of);
    if (value.contains("blend_modes")) {
        offer.blend_modes =
            enum_list<int32_t>(value["blend_modes"], where + ".blend_modes", enum_kind::blend_mode);
    }
    return offer;
}

// ---------------------------------------------------------------- frames

action_hand_state action_state_of(const json& value, const std::string& where) {
    check_keys(value, where,
               {"active", "value", "vector", "changed", "keep_value", "location_flags", "pose", "velocity_flags",
                "linear_velocity", "angular_velocity"});
    action_hand_state hand;
    hand.active = value.value("active", true);
    hand.keep_value = value.value("keep_value", false);
    if (value.contains("value")) {
        // A boolean action and an analogue one share a single float: true is stored as 1 and false
        // as 0.
        hand.value = value["value"].is_boolean() ? (value["value"].get<bool>() ? 1.0f : 0.0f)
                                                 : value["value"].get<float>();
    }
    if (value.contains("vector")) {
        const json& v = value["vector"];
        if (!v.is_array() || v.size() != 2) fail(where + ".vector", "must be [x, y]");
        hand.vector = {v[0].get<float>(), v[1].get<float>()};
    }
    // Assigned only when written, so that an absent key leaves the field's default in place and is
    // not turned into false.
    if (value.contains("changed")) hand.changed = value["changed"].get<bool>();
    hand.location_flags = value.value("location_flags", hand.location_flags);
    if (value.contains("pose")) hand.pose = pose_of(value["pose"], where + ".pose");
    if (value.contains("linear_velocity")) {
        hand.linear_velocity = vector3_of(value["linear_velocity"], where + ".linear_velocity");
    }
    if (value.contains("angular_velocity")) {
        hand.angular_velocity = vector3_of(value["angular_velocity"], where + ".angular_velocity");
    }
    // A velocity given without flags would otherwise be marked invalid, so writing either velocity
    // sets both valid bits. If only the linear one is written, the angular one counts as valid
    // with its default value. Explicit "velocity_flags" take precedence, even 0 beside a written
    // velocity.
    hand.velocity_flags = value.value(
        "velocity_flags",
        static_cast<XrSpaceVelocityFlags>(value.contains("linear_velocity") || value.contains("angular_velocity")
                                              ? XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT
                                              : 0));
    return hand;
}

// Index 0 is left and 1 is right, the order used for hands throughout. An absent hand and a null
// one both stay without a value; input_at then looks for that hand in earlier ranges. T is deduced
// from the converter, so it is a whole vector for inputs_of.
template <typename T>
std::array<std::optional<T>, 2> per_hand(const json& value, const std::string& where,
                                         T (*convert)(const json&, const std::string&)) {
    check_keys(value, where, {"left", "right"});
    std::array<std::optional<T>, 2> hands;
    if (value.contains("left") && !value["left"].is_null()) hands[0] = convert(value["left"], where + ".left");
    if (value.contains("right") && !value["right"].is_null()) hands[1] = convert(value["right"], where + ".right");
    return hands;
}

// The keys are the scenario's own action names and cannot be checked against a list, so only the
// shape is tested here. Misspelt keys inside an action are still caught, by action_state_of.
std::vector<named_action_state> actions_of(const json& value, const std::string& where) {
    if (!value.is_object()) fail(where, "must map action names to hands");
    std::vector<named_action_state> actions;
    for (const auto& item : value.items()) {
        actions.push_back({item.key(), per_hand(item.value(), where + "." + item.key(), action_state_of)});
    }
    return actions;
}

// A hand's inputs by subpath: [x, y] for a thumbstick or trackpad, a number
// or true/false for a component of one.
std::vector<component_input> inputs_of(const json& value, const std::string& where) {
    if (!value.is_object()) fail(where, "must map input subpaths to values");
    std::vector<component_input> inputs;
    for (const auto& [subpath, state] : value.items()) {
        const std::string at = where + "." + subpath;
        // input_at compares the complete subpath, so "/input/trigger/value" and "/input/trigger"
        // are different inputs. The check refuses a short form such as "trigger", which such a
        // lookup would not match.
        if (!subpath.starts_with("/input/")) fail(at, "an input subpath starts with /input/");
        component_input input{.subpath = subpath};
        // The JSON type decides which field is filled: an array fills axes, while a number or a
        // boolean fills value. The other field keeps its default.
        if (state.is_array()) {
            if (state.size() != 2) fail(at, "must be [x, y]");
            input.axes = {state[0].get<float>(), state[1].get<float>()};
        } else if (state.is_boolean()) {
            input.value = state.get<bool>() ? 1.0f : 0.0f;
        } else if (state.is_number()) {
            input.value = state.get<float>();
        } else {
            fail(at, "must be [x, y], a number or true/false");
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// The eye gaze: OpenXR tracks its position and orientation together, so a
// scenario may not track one without the other.
action_hand_state eye_gaze_of(const json& value, const std::string& where) {
    // Stricter than action_state_of, which accepts all of these keys and more. Running it first
    // refuses keys that a gaze has no use for, such as "vector".
    check_keys(value, where, {"active", "pose", "location_flags"});
    action_hand_state gaze = action_state_of(value, where);
    const XrSpaceLocationFlags tracked =
        XR_SPACE_LOCATION_POSITION_TRACKED_BIT | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT;
    // The flags tested include the default ones when the scenario gives none. Having neither
    // tracked bit passes and so does having both; one alone is refused. The valid bits are not
    // examined.
    if ((gaze.location_flags & tracked) != 0 && (gaze.location_flags & tracked) != tracked) {
        fail(where + ".location_flags", "the eye gaze's position and orientation are tracked together or not at all");
    }
    return gaze;
}

// A plausible right hand around its palm, fingers along -z; the left hand mirrors it.
XrVector3f default_joint_offset(bool left, uint32_t joint) {
    // The offsets below are written for the right hand, where the thumb lies towards -x. The sign
    // mirrors x alone.
    float side = left ? -1.0f : 1.0f;
    if (joint == XR_HAND_JOINT_PALM_EXT) return {0, 0, 0};
    if (joint == XR_HAND_JOINT_WRIST_EXT) return {0, 0, 0.08f};
    // Palm and wrist have returned above, so the unsigned subtraction cannot wrap. The thumb has
    // four joints and the other fingers five, which is why it is separated before dividing by 5.
    // Joint 13, for example, is 7 past the index metacarpal: 1 + 7 / 5 gives finger 2, the middle
    // one, and 7 % 5 gives bone 2.
    uint32_t finger = (joint - XR_HAND_JOINT_THUMB_METACARPAL_EXT) < 4
                          ? 0
                          : 1 + (joint - XR_HAND_JOINT_INDEX_METACARPAL_EXT) / 5;
    uint32_t bone = finger == 0 ? joint - XR_HAND_JOINT_THUMB_METACARPAL_EXT
                                : (joint - XR_HAND_JOINT_INDEX_METACARPAL_EXT) % 5;
    if (finger == 0) return {side * (-0.03f - 0.015f * bone), 0, 0.03f - 0.02f * bone};
    // Fingers are 0.017 apart, and successive bones step 0.025 towards -z. Finger 2, bone 2 of the
    // right hand lies at x = -0.025 + 0.017 = -0.008 and z = 0.04 - 0.05 = -0.01.
    return {side * (-0.025f + 0.017f * (finger - 1)), 0, 0.04f - 0.025f * bone};
}

// The joint passed in supplies the defaults, and the JSON overrides what it names. hand_of_side
// uses this twice: first for the settings common to the hand, then to lay a single joint's
// settings over the placed joint.
joint_state joint_of(const json& value, const std::string& where, joint_state joint) {
    check_keys(value, where,
               {"pose", "radius", "location_flags", "velocity_flags", "linear_velocity", "angular_velocity"});
    if (value.contains("pose")) joint.pose = pose_of(value["pose"], where + ".pose");
    joint.radius = value.value("radius", joint.radius);
    joint.location_flags = value.value("location_flags", joint.location_flags);
    if (value.contains("linear_velocity")) {
        joint.linear_velocity = vector3_of(value["linear_velocity"], where + ".linear_velocity");
    }
    if (value.contains("angular_velocity")) {
        joint.angular_velocity = vector3_of(value["angular_velocity"], where + ".angular_velocity");
    }
    bool has_velocity = value.contains("linear_velocity") || value.contains("angular_velocity");
    // Without a velocity here the fallback is the joint's existing flags and not 0, unlike in
    // action_state_of. A joint that overrides only its radius thus keeps the velocity flags set
    // for the whole hand.
    joint.velocity_flags = value.value(
        "velocity_flags",
        has_velocity ? static_cast<XrSpaceVelocityFlags>(XR_SPACE_VELOCITY_LINEAR_VALID_BIT |
                                                         XR_SPACE_VELOCITY_ANGULAR_VALID_BIT)
                     : joint.velocity_flags);
    return joint;
}

// Builds the hand in three layers: the settings shared by all joints, a default position around
// the palm for each, and last the overrides under "joints". The order matters, because each layer
// starts from the result of the one before.
hand_state hand_of_side(const json& value, const std::string& where, bool left) {
    check_keys(value, where,
               {"active", "pose", "radius", "location_flags", "velocity_flags", "linear_velocity",
                "angular_velocity", "joints"});
    hand_state hand;
    hand.active = value.value("active", true);
    XrPosef palm{{0, 0, 0, 1}, {left ? -0.2f : 0.2f, 1.2f, -0.3f}};
    if (value.contains("pose")) palm = pose_of(value["pose"], where + ".pose");
    // Works on a copy reduced to what joint_of accepts; "active" and "joints" would be refused
    // there as unknown keys. The pose is removed because it belongs to the palm and is applied
    // joint by joint below.
    json common = value;
    common.erase("active");
    common.erase("joints");
    common.erase("pose");
    joint_state base = joint_of(common, where, joint_state{});
    for (uint32_t j = 0; j < XR_HAND_JOINT_COUNT_EXT; ++j) {
        joint_state joint = base;
        XrVector3f offset = default_joint_offset(left, j);
        joint.pose = palm;
        joint.pose.position = {palm.position.x + offset.x, palm.position.y + offset.y, palm.position.z + offset.z};
        hand.joints[j] = joint;
    }
    if (value.contains("joints")) {
        const json& joints = value["joints"];
        if (!joints.is_object()) fail(where + ".joints", "must map joint indices to joints");
        for (const auto& item : joints.items()) {
            unsigned long index = std::strtoul(item.key().c_str(), nullptr, 10);
            if (index >= XR_HAND_JOINT_COUNT_EXT) fail(where + ".joints", "joint index out of range: " + item.key());
            // Passes the joint as built so far, so {"joints": {"5": {"radius": 0.02}}} changes the
            // radius of joint 5 and leaves its position alone. A pose given here is used as it
            // stands, not as an offset from the palm.
            hand.joints[index] = joint_of(item.value(), where + ".joints." + item.key(), hand.joints[index]);
        }
    }
    return hand;
}

// The side is fixed by these two wrappers and not by the JSON, so one reader serves both and the
// mirroring follows the key under which the hand was written.
hand_state left_hand_of(const json& value, const std::string& where) { return hand_of_side(value, where, true); }
hand_state right_hand_of(const json& value, const std::string& where) { return hand_of_side(value, where, false); }

xdev_offer xdev_of(const json& value, const std::string& where) {
    check_keys(value, where, {"id", "name", "serial", "can_create_space", "pose", "location_flags"});
    xdev_offer device;
    // The id is the one required key. The default name and serial are made from it, so that
    // devices with different ids can be told apart: id 7 gives "Device 7" and "serial-7".
    device.id = value.at("id").get<uint64_t>();
    device.name = value.value("name", "Device " + std::to_string(device.id));
    device.serial = value.value("serial", "serial-" + std::to_string(device.id));
    device.can_create_space = value.value("can_create_space", true);
    if (value.contains("pose")) device.pose = pose_of(value["pose"], where + ".pose");
    device.location_flags = value.value("location_flags", device.location_flags);
    return device;
}

// A snapshot is the complete device list for its frames. Devices are not merged with the default
// ones, so a scenario that adds a device has to repeat those it wants to keep.
xdev_snapshot xdevs_of(const json& value, const std::string& where) {
    check_keys(value, where, {"generation", "devices"});
    xdev_snapshot snapshot;
    snapshot.generation = value.value("generation", snapshot.generation);
    if (value.contains("devices")) snapshot.devices = list_of<xdev_offer>(value["devices"], where + ".devices", xdev_of);
    return snapshot;
}

// Either part may be left out and then keeps view_pose's default.
view_pose view_pose_of(const json& value, const std::string& where) {
    check_keys(value, where, {"pose", "fov"});
    view_pose view;
    if (value.contains("pose")) view.pose = pose_of(value["pose"], where + ".pose");
    if (value.contains("fov")) view.fov = fov_of(value["fov"], where + ".fov");
    return view;
}

// Appends without sorting or joining ranges. Overlaps are intended: the position in the list
// decides which range wins, so insertion order must be preserved.
template <typename T>
void add_ranged(std::vector<frame_ranged<T>>& list, uint64_t from, uint64_t to, T value) {
    list.push_back({from, to, std::move(value)});
}

// One entry can script several things over the same frames, and each goes into a list of its own.
// An entry that names only "head" therefore does not disturb the hands or actions set by earlier
// entries.
void read_frame_entry(const json& value, const std::string& where, frame_script& frames) {
    check_keys(value, where,
               {"frame", "from", "to", "head", "views", "view_state_flags", "actions", "inputs", "eye_gaze",
                "interaction_profiles", "hands", "xdevs", "display_time"});
    // Both ends are inclusive. {"frame": 5} gives 5 to 5, {"from": 3} gives 3 to the end,
    // {"frame": 5, "to": 9} gives 5 to 9, and an entry with none of the three covers all frames.
    // The fallback is a uint64_t so that the number is read at full width.
    uint64_t from = value.value("from", value.value("frame", uint64_t{0}));
    uint64_t to = value.value("to", value.contains("frame") ? from : UINT64_MAX);
    if (value.contains("head")) add_ranged(frames.head, from, to, pose_of(value["head"], where + ".head"));
    if (value.contains("views")) {
        add_ranged(frames.views, from, to, list_of<view_pose>(value["views"], where + ".views", view_pose_of));
    }
    if (value.contains("view_state_flags")) {
        add_ranged(frames.view_state_flags, from, to, value["view_state_flags"].get<XrViewStateFlags>());
    }
    if (value.contains("actions")) add_ranged(frames.actions, from, to, actions_of(value["actions"], where + ".actions"));
    if (value.contains("inputs")) add_ranged(frames.inputs, from, to, per_hand(value["inputs"], where + ".inputs", inputs_of));
    if (value.contains("eye_gaze")) add_ranged(frames.eye_gaze, from, to, eye_gaze_of(value["eye_gaze"], where + ".eye_gaze"));
    if (value.contains("interaction_profiles")) {
        const json& profiles = value["interaction_profiles"];
        check_keys(profiles, where + ".interaction_profiles", {"left", "right"});
        // Three cases are kept apart for each hand: an absent key leaves no value, null is stored
        // as an empty string, and a name has to be one that find_interaction_profile knows. Only
        // null skips the lookup without being left out.
        std::array<std::optional<std::string>, 2> pair;
        int hand = 0;
        for (const char* side : {"left", "right"}) {
            if (profiles.contains(side)) {
                pair[hand] = profiles[side].is_null() ? std::string() : profiles[side].get<std::string>();
                if (!pair[hand]->empty() && !find_interaction_profile(*pair[hand])) {
                    fail(where + ".interaction_profiles." + side, "unknown interaction profile " + *pair[hand]);
                }
            }
            // Advances even when the side is absent, so that right always lands in slot 1.
            ++hand;
        }
        add_ranged(frames.interaction_profiles, from, to, pair);
    }
    if (value.contains("hands")) {
        const json& hands = value["hands"];
        check_keys(hands, where + ".hands", {"left", "right"});
        // A side that is not written stays without a value, which is distinct from a hand written
        // with "active": false.
        std::array<std::optional<hand_state>, 2> pair;
        if (hands.contains("left")) pair[0] = left_hand_of(hands["left"], where + ".hands.left");
        if (hands.contains("right")) pair[1] = right_hand_of(hands["right"], where + ".hands.right");
        add_ranged(frames.hands, from, to, pair);
    }
    if (value.contains("xdevs")) add_ranged(frames.xdevs, from, to, xdevs_of(value["xdevs"], where + ".xdevs"));
    if (value.contains("display_time")) add_ranged(frames.display_time, from, to, value["display_time"].get<XrTime>());
}

// ---------------------------------------------------------------- events

struct event_type_name {
    // The short form used in scenarios; event_of compares it exactly.
    const char* name;
    XrStructureType type;
};
// Short names for the events whose fields event_of can read. Other event types can still be
// scripted, through the full structure type name or its number.
const event_type_name event_type_names[] = {
    {"events_lost", XR_TYPE_EVENT_DATA_EVENTS_LOST},
    {"instance_loss_pending", XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING},
    {"session_state", XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED},
    {"reference_space_change_pending", XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING},
    {"interaction_profile_changed", XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED},
    {"perf_settings", XR_TYPE_EVENT_DATA_PERF_SETTINGS_EXT},
    {"visibility_mask_changed", XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR},
    {"user_presence_changed", XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT},
    {"display_refresh_rate_changed", XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB},
};

scripted_event event_of(const json& value, const std::string& where) {
    check_keys(value, where,
               {"at_frame", "at_poll", "type", "state", "time", "lost_event_count", "reference_space_type",
                "pose_valid", "pose", "domain", "sub_domain", "from_level", "to_level", "view_configuration_type",
                "view_index", "is_user_present", "from", "to"});
    // The fields of all event types share one structure, and each is read whatever the type is. A
    // field that does not belong to the chosen type is accepted and stored, not reported.
    scripted_event event;
    if (value.contains("at_frame")) event.at_frame = value["at_frame"].get<uint64_t>();
    if (value.contains("at_poll")) event.at_poll = value["at_poll"].get<uint64_t>();
    // The type is the only required key; at() throws when it is missing.
    const json& type = value.at("type");
    bool named = false;
    if (type.is_string()) {
        for (const auto& entry : event_type_names) {
            if (type.get<std::string>() == entry.name) {
                event.type = entry.type;
                named = true;
            }
        }
    }
    // The short names come first, since enum_of would throw on them as unknown. What remains is a
    // structure type's own name or a number.
    if (!named) event.type = static_cast<XrStructureType>(enum_of(type, enum_kind::structure_type, where + ".type"));
    if (value.contains("state")) event.state = static_cast<XrSessionState>(session_state_of(value["state"], where + ".state"));
    event.time = value.value("time", XrTime{0});
    event.lost_event_count = value.value("lost_event_count", event.lost_event_count);
    if (value.contains("reference_space_type")) {
        event.reference_space_type = static_cast<XrReferenceSpaceType>(
            reference_space_of(value["reference_space_type"], where + ".reference_space_type"));
    }
    // Writing a pose marks it valid without a further key. To script an invalid pose beside a
    // written one, the scenario sets "pose_valid" to false.
    event.pose_valid = value.value("pose_valid", value.contains("pose"));
    if (value.contains("pose")) event.pose = pose_of(value["pose"], where + ".pose");
    event.perf_domain = value.value("domain", event.perf_domain);
    event.perf_sub_domain = value.value("sub_domain", event.perf_sub_domain);
    event.perf_from_level = value.value("from_level", event.perf_from_level);
    event.perf_to_level = value.value("to_level", event.perf_to_level);
    if (value.contains("view_configuration_type")) {
        event.view_configuration_type = static_cast<XrViewConfigurationType>(enum_of(
            value["view_configuration_type"], enum_kind::view_configuration_type, where + ".view_configuration_type"));
    }
    event.view_index = value.value("view_index", event.view_index);
    event.is_user_present = value.value("is_user_present", event.is_user_present);
    // These two are refresh rates, although the same keys mean frame numbers in a frame entry.
    event.from_rate = value.value("from", event.from_rate);
    event.to_rate = value.value("to", event.to_rate);
    return event;
}

// The JSON form of a fault; parse_fault_list reads the compact form of the same rule. "function"
// is required, and its name is not checked here.
fault_rule fault_of(const json& value, const std::string& where) {
    check_keys(value, where,
               {"function", "call", "from_on", "until", "frame", "from_frame_on", "result", "after_work", "service_read_ms"});
    fault_rule rule;
    rule.function = value.at("function").get<std::string>();
    rule.call = value.value("call", 1u);
    // Naming only a function makes the fault apply from its first call on. With "call": 3 it is
    // limited to the third call, and with "frame": 5 it is tied to the frame, unless "from_on"
    // says otherwise.
    rule.from_on = value.value("from_on", !value.contains("call") && !value.contains("frame"));
    if (value.contains("until")) rule.until = value["until"].get<uint32_t>();
    if (value.contains("frame")) rule.frame = value["frame"].get<uint64_t>();
    rule.from_frame_on = value.value("from_frame_on", false);
    if (value.contains("service_read_ms")) {
        rule.service_read_ms = value["service_read_ms"].get<uint32_t>();
        // A timer of 0 would never fire.
        if (*rule.service_read_ms == 0) fail(where + ".service_read_ms", "must be positive");
        // What Monado's client answers when a read from its service is interrupted.
        rule.result = XR_ERROR_INSTANCE_LOST;
    }
    // Read after service_read_ms, so that an explicit result replaces the one that setting
    // implies. Swapping the two would discard the scenario's choice.
    if (value.contains("result")) rule.result = result_of(value["result"], where + ".result");
    rule.after_work = value.value("after_work", false);
    return rule;
}

image_wait_timeout_rule wait_timeout_of(const json& value, const std::string& where) {
    image_wait_timeout_rule rule;
    // A bare number is shorthand for the count. The other fields keep the rule's defaults, so no
    // swapchain or frame is chosen here.
    if (value.is_number_unsigned()) {
        rule.count = value.get<uint32_t>();
        return rule;
    }
    check_keys(value, where, {"count", "swapchain", "frame", "sleep"});
    rule.count = value.value("count", rule.count);
    if (value.contains("swapchain")) rule.swapchain = value["swapchain"].get<uint32_t>();
    if (value.contains("frame")) rule.frame = value["frame"].get<uint64_t>();
    rule.sleep = value.value("sleep", rule.sleep);
    return rule;
}

// ---------------------------------------------------------------- visibility masks

XrVector2f vector2_of(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 2) fail(where, "must be [x, y]");
    return {value[0].get<float>(), value[1].get<float>()};
}

// A mesh of triangles, or (line_loop) one loop, whose indices default to the vertices in order.
mask_mesh mask_mesh_of(const json& value, const std::string& where, bool line_loop) {
    mask_mesh mesh;
    // Null gives an empty mesh, the same as leaving the key out of view_masks_of, and is accepted
    // ahead of the shape check, which would refuse it.
    if (value.is_null()) return mesh;
    check_keys(value, where, {"vertices", "indices"});
    mesh.vertices = list_of<XrVector2f>(value.at("vertices"), where + ".vertices", vector2_of);
    if (value.contains("indices")) {
        mesh.indices = value["indices"].get<std::vector<uint32_t>>();
    } else if (line_loop) {
        // A loop of four vertices gets the indices 0, 1, 2, 3. Triangles have no such default,
        // because the same vertices can be joined in several ways.
        for (uint32_t i = 0; i < mesh.vertices.size(); ++i) mesh.indices.push_back(i);
    } else {
        fail(where, "a triangle mesh needs its indices");
    }
    // Two triangles that share an edge take 6 indices over 4 vertices. A loop may have any number
    // of indices.
    if (!line_loop && mesh.indices.size() % 3 != 0) fail(where + ".indices", "three indices make a triangle");
    // Checked for both kinds of mesh once the indices are settled, so that the consumer of a mesh
    // finds a vertex for each index. With no vertices, any index is refused.
    for (uint32_t index : mesh.indices) {
        if (index >= mesh.vertices.size()) fail(where + ".indices", "index " + std::to_string(index) + " has no vertex");
    }
    return mesh;
}

// The three meshes are read independently and none is derived from another: a line loop written
// here does not have to match the outline of the visible mesh.
view_masks view_masks_of(const json& value, const std::string& where) {
    check_keys(value, where, {"hidden", "visible", "line_loop"});
    view_masks masks;
    if (value.contains("hidden")) masks.hidden = mask_mesh_of(value["hidden"], where + ".hidden", false);
    if (value.contains("visible")) masks.visible = mask_mesh_of(value["visible"], where + ".visible", false);
    if (value.contains("line_loop")) masks.line_loop = mask_mesh_of(value["line_loop"], where + ".line_loop", true);
    return masks;
}

// Either bound can be given alone, and the other keeps its default. The two are not compared with
// each other.
void read_version_range(const json& root, const char* key, version_range& range) {
    if (!root.contains(key)) return;
    const std::string where = key;
    check_keys(root[key], where, {"min", "max"});
    if (root[key].contains("min")) range.min = version_of(root[key]["min"], where + ".min");
    if (root[key].contains("max")) range.max = version_of(root[key]["max"], where + ".max");
}

// The result is indexed by position in graphics_api_names, while default_extensions indexes it by
// the graphics_api enum. The names therefore have to be in the enum's order. An API that is not
// listed is not offered, and a repeated name changes nothing.
std::array<bool, graphics_api_count> graphics_apis_of(const json& value) {
    std::array<bool, graphics_api_count> offered{};
    for (const std::string& name : list_of<std::string>(value, "graphics_apis", [](const json& v, const std::string& w) {
             const std::string text = v.is_string() ? v.get<std::string>() : std::string();
             if (std::find(std::begin(graphics_api_names), std::end(graphics_api_names), text) ==
                 std::end(graphics_api_names)) {
                 fail(w, "a graphics API is \"opengl\" or \"vulkan\"");
             }
             return text;
         })) {
        // The converter has already refused unknown names, so this search finds its entry and the
        // index stays within the array.
        offered[std::find(std::begin(graphics_api_names), std::end(graphics_api_names), name) -
                std::begin(graphics_api_names)] = true;
    }
    return offered;
}

// Fills a scenario that already holds its defaults, key by key, in an order that matters in
// places. It throws at the first mistake, and what was read until then stays in sc.
void read_scenario(const json& root, scenario& sc) {
    // "comment" is allowed but not read, which gives authors room for a note in a format that has
    // no comments. It is accepted at this level alone.
    check_keys(root, "scenario",
               {"runtime", "extensions", "system", "view_configurations", "views", "blend_modes", "reference_spaces",
                "reference_space_origins", "stage_bounds", "swapchain_formats", "swapchain_image_count", "gl_version",
                "vulkan_version", "graphics_apis",
                "refresh_rates", "refresh_rates_second_call", "initial_refresh_rate", "reported_refresh_rate",
                "refresh_rate_change_events",
                "interaction_profile_events", "unresolvable_functions", "frames", "events", "end_after_frames",
                "timing", "session", "image_wait_timeouts", "faults", "count_answers", "capture_frames", "display", "head",
                "ipd", "fov", "visibility_mask", "plane_detection",
                "comment"});
    if (root.contains("runtime")) {
        check_keys(root["runtime"], "runtime", {"name", "version"});
        sc.runtime_name = root["runtime"].value("name", sc.runtime_name);
        if (root["runtime"].contains("version")) sc.runtime_version = version_of(root["runtime"]["version"], "runtime.version");
    }
    if (root.contains("graphics_apis")) sc.graphics_apis = graphics_apis_of(root["graphics_apis"]);
    // Comes after "graphics_apis", since the default list follows the offered APIs. A written list
    // is taken as it is, even if empty, and is not compared with "graphics_apis".
    sc.extensions = root.contains("extensions")
                        ? list_of<extension_offer>(root["extensions"], "extensions", extension_of)
                        : default_extensions(sc.graphics_apis);
    if (root.contains("system")) read_system(root["system"], sc.system);

    if (root.contains("view_configurations")) {
        sc.view_configurations =
            list_of<view_configuration_offer>(root["view_configurations"], "view_configurations", view_configuration_of);
    } else {
        sc.view_configurations = {view_configuration_offer{}};
    }
    // The top-level views and blend modes are templates for configurations that bring none of
    // their own; they are stored nowhere else.
    std::vector<view_offer> views = root.contains("views") ? list_of<view_offer>(root["views"], "views", view_of)
                                                           : std::vector<view_offer>{};
    std::vector<int32_t> blend_modes = root.contains("blend_modes")
                                           ? enum_list<int32_t>(root["blend_modes"], "blend_modes", enum_kind::blend_mode)
                                           : std::vector<int32_t>{XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
    for (auto& configuration : sc.view_configurations) {
        if (configuration.views.empty()) {
            // Used when neither the configuration nor the top level has views: one default view
            // for mono and two for other types. Top-level views are copied with the number the
            // scenario wrote, whatever the type.
            uint32_t count = configuration.type == XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO ? 1 : 2;
            configuration.views = views.empty() ? std::vector<view_offer>(count) : views;
        }
        // An empty list means "not given" here, so a configuration cannot ask for no blend modes
        // by writing an empty one.
        if (configuration.blend_modes.empty()) configuration.blend_modes = blend_modes;
    }

    if (root.contains("reference_spaces")) {
        sc.reference_spaces = list_of<int32_t>(root["reference_spaces"], "reference_spaces",
                                               [](const json& v, const std::string& w) {
                                                   return static_cast<int32_t>(reference_space_of(v, w));
                                               });
        // Records that the list came from the scenario, which the list alone would not show if it
        // equalled the default.
        sc.reference_spaces_scripted = true;
    }
    // The local space starts at 1.6 above the world's origin, the height of the default headset
    // device. Scripted origins are appended, not substituted, so a scripted LOCAL leaves two
    // entries, and the scenario's is the later one.
    sc.reference_space_origins.push_back({XR_REFERENCE_SPACE_TYPE_LOCAL, {{0, 0, 0, 1}, {0, 1.6f, 0}}});
    if (root.contains("reference_space_origins")) {
        const json& origins = root["reference_space_origins"];
        if (!origins.is_object()) fail("reference_space_origins", "must map space types to poses");
        for (const auto& item : origins.items()) {
            auto type = static_cast<XrReferenceSpaceType>(reference_space_of(json(item.key()), "reference_space_origins"));
            sc.reference_space_origins.push_back({type, pose_of(item.value(), "reference_space_origins." + item.key())});
        }
    }
    if (root.contains("stage_bounds")) {
        const json& bounds = root["stage_bounds"];
        if (!bounds.is_array() || bounds.size() != 2) fail("stage_bounds", "must be [width, height]");
        // Has to be settled before read_plane_detection, which takes the default room's size from
        // it.
        sc.stage_bounds = {bounds[0].get<float>(), bounds[1].get<float>()};
    }
    if (root.contains("swapchain_formats")) {
        sc.swapchain_formats = list_of<int64_t>(root["swapchain_formats"], "swapchain_formats", format_of);
    }
    sc.swapchain_image_count = root.value("swapchain_image_count", sc.swapchain_image_count);
    // Checked outside any contains() test, so it covers the default and the scripted value alike.
    if (sc.swapchain_image_count == 0) fail("swapchain_image_count", "must be at least 1");
    read_version_range(root, "gl_version", sc.gl_version);
    read_version_range(root, "vulkan_version", sc.vulkan_version);
    // Converted by the JSON library in one step, so a wrong element is reported in the library's
    // words and without its index, unlike the lists that go through list_of.
    if (root.contains("refresh_rates")) sc.refresh_rates = root["refresh_rates"].get<std::vector<float>>();
    if (root.contains("refresh_rates_second_call")) {
        sc.refresh_rates_second_call = root["refresh_rates_second_call"].get<std::vector<float>>();
    }
    sc.initial_refresh_rate = root.value("initial_refresh_rate", sc.initial_refresh_rate);
    if (root.contains("reported_refresh_rate")) sc.reported_refresh_rate = root["reported_refresh_rate"].get<float>();
    sc.refresh_rate_change_events = root.value("refresh_rate_change_events", sc.refresh_rate_change_events);
    sc.interaction_profile_events = root.value("interaction_profile_events", sc.interaction_profile_events);
    if (root.contains("unresolvable_functions")) {
        sc.unresolvable_functions = root["unresolvable_functions"].get<std::vector<std::string>>();
    }
    if (root.contains("head")) sc.default_head = pose_of(root["head"], "head");
    sc.ipd = root.value("ipd", sc.ipd);
    if (root.contains("fov")) sc.default_fov = fov_of(root["fov"], "fov");
    if (root.contains("visibility_mask")) {
        const json& masks = root["visibility_mask"];
        // Three cases: an absent key leaves the defaults, null marks the masks as unavailable, and
        // a list marks them as available and replaces them. An empty list is thus available but
        // holds no masks.
        sc.visibility_masks_available = !masks.is_null();
        if (!masks.is_null()) sc.visibility_masks = list_of<view_masks>(masks, "visibility_mask", view_masks_of);
    }

    read_plane_detection(root, sc);

    // The default devices come first, so that scripted ranges override them.
    sc.frames.xdevs.push_back({0, UINT64_MAX, {1, default_xdevs()}});
    if (root.contains("frames")) {
        const json& frames = root["frames"];
        if (!frames.is_array()) fail("frames", "must be a list");
        // Entries are appended in document order, which is also their precedence, so a general
        // range belongs before the exceptions to it.
        for (size_t i = 0; i < frames.size(); ++i) read_frame_entry(frames[i], "frames[" + std::to_string(i) + "]", sc.frames);
    }
    if (root.contains("events")) sc.events = list_of<scripted_event>(root["events"], "events", event_of);
    if (root.contains("end_after_frames")) {
        const json& end = root["end_after_frames"];
        // Null removes the limit and a number sets it. An absent key keeps the default, so null is
        // the way to say "no limit" explicitly.
        sc.end_after_frames = end.is_null() ? std::nullopt : std::optional<uint64_t>(end.get<uint64_t>());
    }
    if (root.contains("timing")) {
        const json& timing = root["timing"];
        check_keys(timing, "timing", {"start_ns", "period_ns", "paced", "begin_wait_ms"});
        sc.timing.start_ns = timing.value("start_ns", sc.timing.start_ns);
        sc.timing.period_ns = timing.value("period_ns", sc.timing.period_ns);
        sc.timing.paced = timing.value("paced", sc.timing.paced);
        sc.timing.begin_wait_ms = timing.value("begin_wait_ms", sc.timing.begin_wait_ms);
        // Tested after both are read, so one message covers either. A period of zero or less would
        // keep time from advancing between frames.
        if (sc.timing.start_ns <= 0 || sc.timing.period_ns <= 0) fail("timing", "start_ns and period_ns must be positive");
    }
    if (root.contains("session")) {
        const json& session = root["session"];
        check_keys(session, "session",
                   {"states_after_create", "states_after_begin", "states_after_end", "end_states_delay_polls",
                    "max_sessions"});
        if (session.contains("states_after_create")) {
            sc.session.states_after_create = state_list(session["states_after_create"], "session.states_after_create");
        }
        if (session.contains("states_after_begin")) {
            sc.session.states_after_begin = state_list(session["states_after_begin"], "session.states_after_begin");
        }
        if (session.contains("states_after_end")) {
            sc.session.states_after_end = state_list(session["states_after_end"], "session.states_after_end");
        }
        sc.session.end_states_delay_polls = session.value("end_states_delay_polls", sc.session.end_states_delay_polls);
        sc.session.max_sessions = session.value("max_sessions", sc.session.max_sessions);
    }
    if (root.contains("image_wait_timeouts")) {
        const json& timeouts = root["image_wait_timeouts"];
        // A single rule may be written without a list around it, as a number or an object. The
        // place in its error messages then has no index.
        sc.image_wait_timeouts = timeouts.is_array()
                                     ? list_of<image_wait_timeout_rule>(timeouts, "image_wait_timeouts", wait_timeout_of)
                                     : std::vector<image_wait_timeout_rule>{wait_timeout_of(timeouts, "image_wait_timeouts")};
    }
    if (root.contains("faults")) sc.faults = list_of<fault_rule>(root["faults"], "faults", fault_of);
    if (root.contains("count_answers")) {
        // The JSON library keeps object keys sorted, so the pairs arrive in order of function name
        // and not in the order written.
        for (const auto& [function, count] : root["count_answers"].items())
            sc.count_answers.emplace_back(function, count.get<uint32_t>());
    }
    if (root.contains("capture_frames")) sc.capture_frames = root["capture_frames"].get<std::vector<uint64_t>>();
    if (root.contains("display")) {
        const json& display = root["display"];
        check_keys(display, "display", {"width", "height"});
        // The fallback of 0 makes both keys required: a missing one fails the range check below.
        const int32_t width = display.value("width", 0), height = display.value("height", 0);
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
            fail("display", "width and height must be from 1 to 16384");
        }
        // Assigned only when "display" is present and in range; otherwise the field keeps its
        // default.
        sc.display_size = XrExtent2Di{width, height};
    }
}

}  // namespace

// Finds the input that applies to one component of one hand at a frame, or null when nothing
// scripts it. The hand is 0 for left or 1 for right and is not checked. The result points into
// frames, so it is valid only while its inputs stay unchanged.
const component_input* input_at(const frame_script& frames, size_t hand, std::string_view subpath, uint64_t frame) {
    // Backwards, so that the last matching entry in the document wins. An entry that covers the
    // frame but lacks the subpath does not end the search. If frames 0 onwards script the trigger
    // and frames 10 to 20 only the thumbstick, the trigger at frame 15 still comes from the first
    // entry. To release an input for a while, an entry has to write its value as 0 or false.
    for (auto it = frames.inputs.rbegin(); it != frames.inputs.rend(); ++it) {
        if (frame < it->from || frame > it->to) continue;
        if (!it->value[hand]) continue;
        for (const component_input& input : *it->value[hand]) {
            if (input.subpath == subpath) return &input;
        }
    }
    return nullptr;
}

bool parse_scenario_text(const std::string& text, scenario& out, std::string& error) {
    // Discards what the caller had in out, so that nothing from an earlier scenario survives. On
    // failure out holds a partly read scenario and must not be used.
    out = scenario{};
    bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    try {
        // The JSON parser throws on empty input, so blank text is replaced by an empty object,
        // which yields the defaults.
        read_scenario(blank ? json::object() : json::parse(text), out);
    } catch (const std::exception& e) {
        error = std::string("scenario: ") + e.what();
        return false;
    }
    return true;
}

bool load_scenario(scenario& out, std::string& error) {
    const char* path = std::getenv("SCRIPTED_RUNTIME_SCENARIO");
    // A variable that is unset or empty is not an error: the runtime then gets the default
    // scenario.
    if (!path || !*path) return parse_scenario_text("", out, error);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::string("scenario: cannot read ") + path;
        // Here out has not been touched yet, unlike a failure while parsing. The caller can rely
        // on neither and should go by the return value.
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parse_scenario_text(text.str(), out, error);
}

// "xrWaitFrame=XR_ERROR_RUNTIME_FAILURE": every call; "@3": the third call;
// "@3+": the third and every later call; "#5" and "#5+": by frame instead.
bool parse_fault_list(const std::string& text, std::vector<fault_rule>& out, std::string& error) {
    // Rules are appended to out, so those already there are kept. If a later item is malformed,
    // the ones before it have been added already.
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        size_t first = item.find_first_not_of(" \t");
        // Skips blank items, which makes a trailing or doubled comma harmless.
        if (first == std::string::npos) continue;
        item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
        size_t equals = item.find('=');
        if (equals == std::string::npos) {
            error = "SCRIPTED_RUNTIME_FAULT: missing '=' in " + item;
            return false;
        }
        std::string target = item.substr(0, equals);
        std::string result = item.substr(equals + 1);
        fault_rule rule;
        // For "xrEndFrame@3+=-2" the target is "xrEndFrame@3+" and the result "-2". The mark
        // splits off the function, "3+" loses its plus sign to become 3 with from_on set, and the
        // result is read as the number -2. Without a mark, substr runs to the end and takes the
        // whole target.
        size_t mark = target.find_first_of("@#");
        rule.function = target.substr(0, mark);
        if (mark == std::string::npos) {
            rule.from_on = true;
        } else {
            std::string count = target.substr(mark + 1);
            bool from_on = !count.empty() && count.back() == '+';
            if (from_on) count.pop_back();
            char* end = nullptr;
            unsigned long number = std::strtoul(count.c_str(), &end, 10);
            // The empty count is tested explicitly, because strtoul stops at the terminator for it
            // and would report 0 as if it had been written. This refuses both "@" and "@+".
            if (count.empty() || *end != '\0') {
                error = "SCRIPTED_RUNTIME_FAULT: bad count in " + item;
                return false;
            }
            if (target[mark] == '@') {
                rule.call = static_cast<uint32_t>(number);
                rule.from_on = from_on;
            } else {
                // The call fields keep the defaults of fault_rule; only the frame and its own
                // "from here on" flag are set.
                rule.frame = number;
                rule.from_frame_on = from_on;
            }
        }
        // The name is tried first and a decimal number second, so a result code without a name can
        // still be injected. Unlike in a scenario, the number arrives as text here, and it has to
        // fill the whole of it.
        if (auto value = enum_value(enum_kind::result, result)) {
            rule.result = static_cast<XrResult>(*value);
        } else {
            char* end = nullptr;
            long number = std::strtol(result.c_str(), &end, 10);
            if (result.empty() || *end != '\0') {
                error = "SCRIPTED_RUNTIME_FAULT: unknown result " + result;
                return false;
            }
            rule.result = static_cast<XrResult>(number);
        }
        out.push_back(rule);
    }
    return true;
}

}  // namespace scripted
