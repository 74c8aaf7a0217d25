#pragma once

#include <QIcon>

enum class NavigationPictureKind { First, Previous, Next, Last };

// The 16 x 16 pictures of the navigation buttons: black shapes, the light
// grey around them left transparent.
QIcon NavigationPicture(NavigationPictureKind kind);
