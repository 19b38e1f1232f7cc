#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "app_context.h"
#include "context_thread.h"
#include "plugins.h"
#include "records.h"
#include "shell.h"
#include "state.h"
#include "tray.h"

namespace ledgrove::shell {

std::optional<std::string> setup_shell(frame::App& app) {
  std::shared_ptr<frame::TrayIcon> tray;
  try {
    tray = build_tray(app);
  } catch (const std::exception& e) {
    return std::string("cannot build the tray: ") + e.what();
  }
  app.manage<TrayHandle>(TrayHandle{tray});
  restore_watched_folder(app);
  return std::nullopt;
}

int run(std::span<char* const> args) {
  frame::RunOptions options;
  std::string serviceHost = "127.0.0.1";
  std::string serviceCertificate;
  for (std::string_view arg : args.subspan(args.empty() ? 0 : 1)) {
    // the launcher's word that the desk cannot start, for a user with no terminal to read
    if (arg.starts_with("--show-problem="))
      return frame::showProblem(std::string(context::kShellConfig.productName), std::string(arg.substr(15)));
    if (arg == "--automation") options.automation = true;
    if (arg.starts_with("--service-host=")) serviceHost = arg.substr(15);
    if (arg.starts_with("--service-certificate=")) serviceCertificate = arg.substr(22);
    // a link of the shell's scheme, as the desktop passes it when such a link is opened
    if (auto path = startPathOfLink(arg)) options.startPath = std::move(path);
  }
  if (!serviceCertificate.empty()) options.trustedCertificates.emplace_back(serviceHost, serviceCertificate);
  // a WebDriver that started us waits for a session that will never come: say why
  if (const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER"); inspector && *inspector && !options.automation)
    std::fprintf(stderr, "ledgrove-shell: not accepting automation: started without --automation\n");

  frame::Builder builder;
  builder.plugin(frame::openerPlugin())
      .plugin(frame::notificationPlugin())
      .plugin(frame::dialogPlugin())
      .plugin(frame::updaterPlugin(context::kShellConfig));
  builder.manage<PendingDeepLink>().manage<GlanceMenu>().manage<WatchedFolderState>();
  // A link chosen in the tray or a toast before the desk listens, or while it listens anew
  // after a path change, waits for it; so do the files the watched folder sees meanwhile.
  builder.holdUntilHeard("shell://deep-link", 1).holdUntilHeard("shell://watched-file", 256);
  builder.setup(setup_shell);
  builder.invokeHandler(dispatch_shell_command);

  const context::AppContext context = context_on_its_own_thread(&context::generateContext);
  try {
    return builder.run(context, options);
  } catch (const std::exception& e) {
    fatal(std::string("error while running the Ledgrove desktop shell: ") + e.what());
  }
}

}  // namespace ledgrove::shell
