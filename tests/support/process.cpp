// process.cpp -- fork, exec, collect output, end on time.
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

void exec_or_exit(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

run_result run_program(const std::vector<std::string> &argv, const run_options &opt)
{
    run_result result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return result;

    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(127);
        if (opt.as_nobody && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(127);
        for (const std::string &e : opt.env)
            putenv(strdup(e.c_str()));
        exec_or_exit(argv);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (opt.started)
        opt.started(pid);

    auto start = std::chrono::steady_clock::now();
    bool signalled = false, continued = false;
    int signalled_ms = 0;
    int open_pipes = 2;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    while (open_pipes > 0) {
        int elapsed = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count());
        if (!signalled && ((opt.signal_after_ms >= 0 && elapsed >= opt.signal_after_ms) ||
                           (opt.signal_when && opt.signal_when()))) {
            kill(pid, opt.signal_number);
            signalled = true;
            signalled_ms = elapsed;
        }
        if (signalled && !continued && opt.continue_after_ms >= 0 &&
            elapsed >= signalled_ms + opt.continue_after_ms) {
            kill(pid, SIGCONT);
            continued = true;
        }
        if (elapsed >= opt.timeout_ms) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        if (poll(fds, 2, 20) <= 0)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_pipes--;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
        if (!signalled && !opt.signal_on_output.empty() &&
            result.out.find(opt.signal_on_output) != std::string::npos) {
            kill(pid, opt.signal_number);
            signalled = true;
            signalled_ms = elapsed;
        }
    }
    for (pollfd &p : fds)
        if (p.fd >= 0)
            close(p.fd);

    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.max_rss_kib = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::string make_scratch_dir(const std::string &tag)
{
    std::string pattern = (fs::temp_directory_path() / ("softcourt-" + tag + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return "";
    return buf.data();
}

std::string scratch_data_copy(const std::string &tag)
{
    std::string dir = make_scratch_dir(tag);
    fs::copy(source_path("data"), dir, fs::copy_options::recursive);
    fs::remove(fs::path(dir) / "ballistics_lut.dat");
    return dir;
}

std::string source_path(const std::string &relative)
{
    return std::string(SOFTCOURT_SOURCE_DIR) + "/" + relative;
}

std::string build_path(const std::string &relative)
{
    return std::string(SOFTCOURT_BINARY_DIR) + "/" + relative;
}

std::vector<std::string> score_lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    // getline drops the line break, so it is put back: "1\t0\nready\n" yields the single entry
    // "1\t0\n".
    for (std::string l; std::getline(in, l);)
        if (l.find('\t') != std::string::npos)
            lines.push_back(l + "\n");
    return lines;
}

std::string last_line(const std::string &out)
{
    size_t end = out.find_last_not_of('\n');
    if (end == std::string::npos)
        return "";
    size_t start = out.rfind('\n', end);
    return out.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

run_result run_ip(const std::vector<std::string> &words)
{
    std::vector<std::string> argv = {ip_program};
    argv.insert(argv.end(), words.begin(), words.end());
    run_options o;
    o.timeout_ms = 10000;
    return run_program(argv, o);
}
