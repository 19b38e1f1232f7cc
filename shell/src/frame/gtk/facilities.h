// What a browser tab gives a page for free and a bare web view does not: downloads with a
// save dialog, printing, new windows, mail and telephone links, file choosers, clipboard.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "capability.h"

namespace ledgrove::frame::gtk {

struct Facilities {
  const context::Capability* capability = nullptr;
  std::string privateOrigin;
  std::string productName;
  // Test hooks answer the native dialogs; they are read only when WebDriver drives the shell.
  bool automation = false;
};

void connectDownloads(WebKitWebContext* context, Facilities* facilities);
void connectFacilities(WebKitWebView* view, GtkWidget* window, Facilities* facilities);

// scheme://host[:port] of an address, or "null" when it has none.
std::string originOf(const char* uri);

}  // namespace ledgrove::frame::gtk
