#pragma once

// The one application id of the desktop entry, the icon, the AppStream
// metainfo and the settings; applied at start with the icon every window shows.
inline constexpr const char* kApplicationId = "org.veradun.Veradun";

void ApplyApplicationIdentity();
