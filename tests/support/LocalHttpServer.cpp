/*
 * Starts a Python web server as a child process and learns its port through a pipe. The script
 * binds port 0, so the system picks a free one, and prints the number as its first line. The
 * constructor waits for that line, so the server's socket is already listening when url() is first
 * used. Any failure before that leaves the port at 0.
 */
#include "support/LocalHttpServer.h"

#include "support/TestPaths.h"

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qvxtest {

namespace {

const char kServer[] = R"PY(
import http.server, sys, time
ROUTES = {
    '/newer': (200, b'  5.2 beta'), '/equal': (200, b'5.0'), '/older': (200, b'4.9'),
    '/tiny': (200, b'5.04'), '/garbage': (200, b'<html>Server error</html>'),
    '/missing': (404, b'9.9'), '/big': (200, b'9.0' + b' ' * 10000),
}
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        if self.path == '/hang':
            time.sleep(3600)
            return
        if self.path == '/stream':
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b'9.0' + b' ' * 10000)
            return
        code, body = ROUTES.get(self.path, (404, b'not here'))
        self.send_response(code)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace

LocalHttpServer::LocalHttpServer() {
    std::string python = systemPython();
    if (access(python.c_str(), X_OK) != 0) return;
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {python, "-c", kServer};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn is done.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int failed = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read below would never see end of file if the
    // child died without printing.
    close(out[1]);
    if (failed != 0) {
        // The destructor signals only a positive pid, so a failed spawn must not leave another
        // value here.
        pid_ = -1;
        close(out[0]);
        return;
    }
    // The first line is the port.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
}

LocalHttpServer::~LocalHttpServer() {
    if (pid_ > 0) {
        // The server loops for ever and may hold a sleeping /hang request, so it is killed
        // outright; the wait then reaps it.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace qvxtest
