#pragma once

// The checks that every command runs on a manifest before it packages or pushes it.

#include "hosting/IConsole.h"
#include "manifest/AppManifestJson.h"

namespace kelvane::manifest {

// Checks the app identifier, the version and the server's entry point, in that order, and stops
// at the first failure with core::ArgumentError whose message is the user-facing text. With a
// console it writes its progress lines as it goes; lines written before a failure stay written.
void Validate(const AppManifestJson::AppManifest& manifest, hosting::IConsole* console = nullptr);

}  // namespace kelvane::manifest
