// LocalHttpServer: a small web server of the tests (Python's http.server on
// 127.0.0.1, a free port) that answers fixed paths for the update check:
//   /newer     "  5.2 beta"          /equal    "5.0"
//   /older     "4.9"                 /tiny     "5.04"
//   /garbage   an HTML error text    /missing  status 404 with "9.9"
//   /big       "9.0" and 10000 blanks, with its length announced
//   /stream    "9.0" and 10000 blanks, length not announced
//   /hang      accepts the request and never answers
#pragma once

#include <string>

#include <sys/types.h>

namespace qvxtest {

class LocalHttpServer {
public:
    LocalHttpServer();   // started; running() false when Python is missing
    ~LocalHttpServer();  // the server process is ended
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool running() const { return port_ > 0; }
    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace qvxtest
