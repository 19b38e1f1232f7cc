#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "app_context.h"
#include "plugins.h"
#include "shell.h"
#include "state.h"
#include "tray.h"

namespace ledgrove::shell {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct ContextBuild {
    std::optional<context::AppContext> context;
    std::string failure;
};

void* buildContext(void* data) {
    auto* build = static_cast<ContextBuild*>(data);
    try {
        build->context = context::generateContext();
    } catch (const std::exception& e) {
        build->failure = e.what();
    } catch (...) {
        build->failure = "unknown failure";
    }
    return nullptr;
}

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(101);
}

// The context is built on a thread of its own with an 8 MiB stack, joined at once.
context::AppContext contextOnItsOwnThread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread{};
    ContextBuild build;
    if (rc == 0) rc = pthread_create(&thread, &attr, &buildContext, &build);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (!build.context) {
        fatal("the generated application context panicked during creation: " + build.failure);
    }
    return *build.context;
}

}  // namespace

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
        if (arg == "--automation") options.automation = true;
        if (arg.starts_with("--service-host=")) serviceHost = arg.substr(15);
        if (arg.starts_with("--service-certificate=")) serviceCertificate = arg.substr(22);
    }
    if (!serviceCertificate.empty()) options.trustedCertificates.emplace_back(serviceHost, serviceCertificate);

    frame::Builder builder;
    builder.plugin(frame::openerPlugin())
        .plugin(frame::notificationPlugin())
        .plugin(frame::dialogPlugin())
        .plugin(frame::updaterPlugin(context::kShellConfig));
    builder.manage<PendingDeepLink>().manage<GlanceMenu>().manage<WatchedFolderState>();
    builder.setup(setup_shell);
    builder.invokeHandler(dispatch_shell_command);

    const context::AppContext context = contextOnItsOwnThread();
    try {
        return builder.run(context, options);
    } catch (const std::exception& e) {
        fatal(std::string("error while running the Ledgrove desktop shell: ") + e.what());
    }
}

}  // namespace ledgrove::shell
