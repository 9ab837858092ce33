#!/usr/bin/env bash
# lavapipe_icd.sh picks the one lavapipe manifest of the architecture asked
# for, as bookworm (a manifest per architecture, full library paths) and
# trixie (one manifest, a bare library name) install them, and fails on none
# or several.
set -euo pipefail
source "$(dirname "$0")/../scripts/script_test_support.sh"
pick=$source_dir/tests/runtime/lavapipe_icd.sh

# A manifest FILE in folder DIR naming LIBRARY.
manifest() {
  mkdir -p "$work/$1"
  printf '{\n    "ICD": {\n        "api_version": "1.3.230",\n        "library_path": "%s"\n    },\n    "file_format_version": "1.0.0"\n}\n' \
    "$3" >"$work/$1/$2"
}
manifest bookworm lvp_icd.x86_64.json /usr/lib/x86_64-linux-gnu/libvulkan_lvp.so
manifest bookworm intel_icd.x86_64.json /usr/lib/x86_64-linux-gnu/libvulkan_intel.so
manifest bookworm-i386 lvp_icd.x86_64.json /usr/lib/x86_64-linux-gnu/libvulkan_lvp.so
manifest bookworm-i386 lvp_icd.i686.json /usr/lib/i386-linux-gnu/libvulkan_lvp.so
manifest trixie lvp_icd.json libvulkan_lvp.so
manifest none intel_icd.json libvulkan_intel.so
manifest none lvp_icd.i686.json /usr/lib/i386-linux-gnu/libvulkan_lvp.so
manifest both lvp_icd.json libvulkan_lvp.so
manifest both lvp_icd.x86_64.json /usr/lib/x86_64-linux-gnu/libvulkan_lvp.so

# folder, architecture, then the manifest printed or the first line of the error.
cases=(
  "bookworm x86_64-linux-gnu $work/bookworm/lvp_icd.x86_64.json"
  "bookworm-i386 x86_64-linux-gnu $work/bookworm-i386/lvp_icd.x86_64.json"
  "bookworm-i386 i386-linux-gnu $work/bookworm-i386/lvp_icd.i686.json"
  "trixie x86_64-linux-gnu $work/trixie/lvp_icd.json"
  "none x86_64-linux-gnu no lavapipe Vulkan driver manifest for x86_64-linux-gnu in $work/none (mesa-vulkan-drivers installs it)"
  "both x86_64-linux-gnu 2 lavapipe Vulkan driver manifests for x86_64-linux-gnu, where one was expected:"
)
for case in "${cases[@]}"; do
  read -r folder arch expected <<<"$case"
  run "$pick" "$arch" "$work/$folder"
  if [[ $expected == /* ]]; then
    expect_status 0
    [ "$(cat "$work/out")" = "$expected" ] || { fail "$folder, $arch: printed $(cat "$work/out"), expected $expected"; }
  else
    expect_status 1
    expect_line "$work/err" "$expected"
    [ ! -s "$work/out" ] || fail "$folder, $arch: printed a manifest though it failed"
  fi
done
# Both manifests named, each on a line of its own.
run "$pick" x86_64-linux-gnu "$work/both"
expect_line "$work/err" "  $work/both/lvp_icd.json"
expect_line "$work/err" "  $work/both/lvp_icd.x86_64.json"
finish
