#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "frame.h"

namespace ledgrove::frame::gtk {

// The native window behind a window label, for parenting dialogs; null when there is none.
GtkWindow* nativeWindow(App& app, std::string_view label);

}  // namespace ledgrove::frame::gtk
