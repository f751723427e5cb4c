// server_match.h -- the match server started by a test on a port of its own choosing, and
// softcourt_match run against it with its standard output read as it is written.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/program_folder.h"

inline int64_t ms_now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// program with these words, in folder cwd (and in the network namespace
// inside, if named), its standard output also in the file out as it is
// written, so that a caller reads a host's code while it waits; ended after
// timeout_ms.
inline std::future<run_result> teed_later(const std::string &program,
                                          const std::vector<std::string> &args,
                                          const std::string &out, const std::string &cwd,
                                          const std::string &inside, int timeout_ms)
{
    std::string line = "exec ";
    if (!inside.empty())
        line += std::string(ip_program) + " netns exec " + inside + " ";
    line += program;
    for (const std::string &a : args)
        line += " " + a;
    line += " | tee " + out;
    run_options o;
    o.cwd = cwd;
    o.timeout_ms = timeout_ms;
    std::vector<std::string> argv = {"/bin/bash", "-o", "pipefail", "-c", line};
    return std::async(std::launch::async, [argv, o] { return run_program(argv, o); });
}

// The server on a port of its own choosing, started by the test; its port
// once it has said it listens (0 if it did not within 10 s).
struct server_run {
    pid_t pid = -1;
    uint16_t port = 0;
};

// The server on port ("0": one of its own choosing), in the network
// namespace inside if named.  It ends with the thread that started it (a
// test's main thread), should the test be killed.
inline server_run start_server(const std::string &port = "0", const std::string &inside = "")
{
    server_run r;
    int out[2];
    if (pipe(out) != 0)
        return r;
    std::string program = build_path("softcourt_server");
    r.pid = fork();
    if (r.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (inside.empty())
            execl(program.c_str(), program.c_str(), "--port", port.c_str(), nullptr);
        else
            execl("/usr/sbin/ip", "ip", "netns", "exec", inside.c_str(), program.c_str(), "--port",
                  port.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string line;
    for (int64_t end = ms_now() + 10000; ms_now() < end && line.find('\n') == std::string::npos;) {
        pollfd p = {out[0], POLLIN, 0};
        char c;
        if (poll(&p, 1, 100) == 1 && read(out[0], &c, 1) == 1)
            line += c;
    }
    close(out[0]);
    size_t at = line.find("listening on port ");
    if (at != std::string::npos)
        r.port = static_cast<uint16_t>(std::stoi(line.substr(at + 18)));
    return r;
}

inline void stop_server(server_run *r)
{
    if (r->pid <= 0)
        return;
    kill(r->pid, SIGKILL);
    waitpid(r->pid, nullptr, 0);
    r->pid = -1;
}

class ServerMatch : public program_folder
{
  protected:
    void SetUp() override
    {
        prepare(folder());
        server = start_server();
        ASSERT_NE(server.port, 0) << "the match server did not start";
    }
    void TearDown() override
    {
        stop_server(&server);
        program_folder::TearDown();
    }
    // The programs' folder: the table alone for softcourt_match.
    virtual std::string folder() { return make_scratch_dir("servermatch"); }
    std::string server_arg() const { return "127.0.0.1:" + std::to_string(server.port); }

    // softcourt_match with these words (in the network namespace inside, if
    // named), its standard output also in the file out (under the folder) as
    // it is written, so that the test reads a host's code while it waits.
    std::future<run_result> match_later(std::vector<std::string> args, const std::string &out,
                                        const std::string &inside = "")
    {
        return program_later("softcourt_match", std::move(args), out, inside);
    }
    // The same for another program of the build (program, under the build folder).
    std::future<run_result> program_later(const std::string &program, std::vector<std::string> args,
                                          const std::string &out, const std::string &inside = "")
    {
        return teed_later(build_path(program), args, out, dir, inside, 90000);
    }
    // The first line of the file out that holds part, waited for up to 30 s.
    std::string wait_for_line(const std::string &out, const std::string &part)
    {
        for (int64_t end = ms_now() + 30000; ms_now() < end; usleep(20000)) {
            std::string text = read_file(dir + "/" + out);
            for (size_t at = 0; at < text.size();) {
                size_t nl = text.find('\n', at);
                if (nl == std::string::npos)
                    break;
                std::string l = text.substr(at, nl - at);
                if (l.find(part) != std::string::npos)
                    return l;
                at = nl + 1;
            }
        }
        return "";
    }
    server_run server;
};
