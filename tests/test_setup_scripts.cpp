// The set-up scripts install what their commands need and wait their turn: while another package
// manager holds one of apt's or dpkg's locks, whatever installs waits, saying so, for a limited
// time, and goes on once the lock is free.  apt-get, sudo and dpkg-query are stand-ins here, and
// the lock is a file of the test's own, held the way apt holds its locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

void write_program(const std::string &path, const std::string &text)
{
    write_file(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

// The packages that debian/control's build dependencies name (Build-Depends and its -Arch and
// -Indep kin), each as its alternatives ("a | b"), without versions, architectures, build
// profiles or qualifiers such as ":native".
std::vector<std::vector<std::string>> build_dependencies(const std::string &control)
{
    std::string text;
    bool in_field = false;
    for (const std::string &line : lines_of(control)) {
        if (in_field && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            text += " " + line;
            continue;
        }
        std::string name = line.substr(0, line.find(':'));
        in_field = name == "Build-Depends" || name == "Build-Depends-Arch" ||
                   name == "Build-Depends-Indep";
        if (in_field)
            text += ", " + line.substr(name.size() + 1);
    }
    std::string plain;
    int depth = 0;
    for (char c : text) {
        if (c == '(' || c == '[' || c == '<')
            depth++;
        else if (c == ')' || c == ']' || c == '>')
            depth--;
        else if (depth == 0)
            plain += c;
    }
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> alternatives{""};
    auto end_name = [&] {
        std::string &n = alternatives.back();
        n = n.substr(0, n.find(':'));
    };
    for (char c : plain + ",") {
        if (c == ',' || c == '|') {
            end_name();
            if (alternatives.back().empty())
                alternatives.pop_back();
            if (c == '|') {
                alternatives.push_back("");
                continue;
            }
            if (!alternatives.empty())
                out.push_back(alternatives);
            alternatives = {""};
        } else if (c != ' ' && c != '\t') {
            alternatives.back() += c;
        }
    }
    return out;
}

// A process that holds a write lock on a whole file with fcntl, as apt and dpkg hold theirs.
// It lets go when the test says so, or by itself once the file release_when holds the text
// release_text; it then ends with status 0, or with status 2 if the stand-in apt-get had been
// called by then.  It gives up after a minute whatever happens.
struct lock_holder {
    pid_t pid = -1;
    int release_fd = -1; // closing it lets go
};

lock_holder hold_lock(const std::string &path, const std::string &release_when = "",
                      const std::string &release_text = "", const std::string &calls = "")
{
    int held[2], release[2];
    if (pipe(held) != 0 || pipe(release) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(held[0]);
        close(release[1]);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock whole {
        };
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &whole) != 0)
            _exit(1);
        char c = 1;
        if (write(held[1], &c, 1) != 1)
            _exit(1);
        pollfd told = {release[0], POLLIN, 0};
        for (int waited_ms = 0; waited_ms < 60000; waited_ms += 20) {
            if (poll(&told, 1, 20) != 0)
                _exit(0);
            if (!release_when.empty() &&
                read_file(release_when).find(release_text) != std::string::npos)
                _exit(!calls.empty() && fs::exists(calls) ? 2 : 0);
        }
        _exit(3);
    }
    close(held[1]);
    close(release[0]);
    char c = 0;
    bool ok = read(held[0], &c, 1) == 1;
    close(held[0]);
    if (!ok) {
        close(release[1]);
        waitpid(pid, nullptr, 0);
        return {};
    }
    return {pid, release[1]};
}

// Lets go of the lock if it is still held; how the holder ended.
int release(lock_holder &h)
{
    close(h.release_fd);
    int status = 0;
    waitpid(h.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The scripts copied into a scratch tree of their own (so that nothing of this tree's builds
// counts), with a PATH that finds the stand-ins first: dpkg-query says that nothing is
// installed, sudo runs what it is given, and apt-get records its arguments, one call a line,
// and ends as the file apt-get.plan's next line says ("fail-lock", "fail" or "ok", by
// default "ok").
class SetupScripts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        scratch = make_scratch_dir("setup");
        ASSERT_FALSE(scratch.empty());
        tree = scratch + "/tree";
        fakes = scratch + "/fakes";
        lock = scratch + "/lock";
        calls = scratch + "/apt-get.calls";
        fs::create_directories(fakes);
        fs::create_directories(tree);
        fs::copy(source_path("scripts"), tree + "/scripts", fs::copy_options::recursive);
        write_file(lock, "");
        write_program(fakes + "/dpkg-query", "#!/bin/sh\nexit 0\n");
        write_program(fakes + "/sudo", "#!/bin/sh\nexec env \"$@\"\n");
        std::string apt_get = R"(#!/bin/sh
echo "$*" >> CALLS
n=$(wc -l < CALLS)
case $(sed -n "${n}p" PLAN 2> /dev/null) in
fail-lock)
    echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (apt)' >&2
    exit 100 ;;
fail)
    echo 'E: Unable to locate package nosuch' >&2
    exit 100 ;;
esac
echo "apt-get did $1"
)";
        for (const auto &[name, path] : {std::pair<std::string, std::string>{"CALLS", calls},
                                         {"PLAN", scratch + "/apt-get.plan"}})
            for (size_t at = 0; (at = apt_get.find(name, at)) != std::string::npos;
                 at += path.size() + 2)
                apt_get.replace(at, name.size(), "'" + path + "'");
        write_program(fakes + "/apt-get", apt_get);
    }
    void TearDown() override { fs::remove_all(scratch); }

    // A script of the scratch tree with its arguments, standard error also kept in the file err
    // while it runs; waiting at most wait_s seconds for the lock.
    run_result run(const std::vector<std::string> &script, int wait_s, const std::string &err = "")
    {
        std::vector<std::string> argv = {"/bin/sh", "-c",
                                         err.empty() ? "exec \"$@\"" : "exec \"$@\" 2> \"$0\"",
                                         err.empty() ? "sh" : err, tree + "/" + script[0]};
        argv.insert(argv.end(), script.begin() + 1, script.end());
        run_options opt;
        opt.env = {"PATH=" + fakes + ":/usr/bin:/bin", "SOFTCOURT_APT_LOCKS=" + lock,
                   "SOFTCOURT_APT_WAIT=" + std::to_string(wait_s)};
        opt.timeout_ms = 60000 + wait_s * 1000;
        return run_program(argv, opt);
    }

    std::string scratch, tree, fakes, lock, calls;
};

} // namespace

// While another process holds the lock, install-deps waits and says so, naming the process and
// the lock, and calls apt-get only once the lock is free: to update apt's lists, then to
// install, each told to wait for dpkg's own locks for no longer than is left.
TEST_F(SetupScripts, InstallingWaitsWhileTheLockIsHeldAndGoesOnOnceItIsFree)
{
    std::string err = scratch + "/err";
    lock_holder holder = hold_lock(lock, err, "Waiting for another package manager", calls);
    ASSERT_GT(holder.pid, 0);

    run_result r = run({"scripts/install-deps", "game"}, 600, err);
    EXPECT_EQ(release(holder), 0) << "apt-get was called while the lock was held, or the "
                                     "script never said that it waits";
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0) << read_file(err);
    std::string said = read_file(err);
    EXPECT_NE(said.find("Waiting for another package manager to finish: "), std::string::npos)
        << said;
    EXPECT_NE(said.find("(process " + std::to_string(holder.pid) + ") holds " + lock),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("The other package manager is done"), std::string::npos) << said;

    std::vector<std::string> called = lines_of(read_file(calls));
    ASSERT_EQ(called.size(), 2u) << read_file(calls);
    const std::string timeout = "-o DPkg::Lock::Timeout=";
    for (const std::string &c : called) {
        ASSERT_EQ(c.rfind(timeout, 0), 0u) << c;
        int seconds = std::stoi(c.substr(timeout.size()));
        EXPECT_GE(seconds, 0) << c;
        EXPECT_LE(seconds, 600) << c;
    }
    EXPECT_NE(called[0].find(" update -q"), std::string::npos) << called[0];
    EXPECT_NE(called[1].find(" install -y -q --no-install-recommends "), std::string::npos)
        << called[1];
    EXPECT_NE(called[1].find(" libsdl1.2-dev"), std::string::npos) << called[1];
    EXPECT_NE(r.out.find("apt-get did -o"), std::string::npos) << "apt-get's own output is lost";
}

// Every script that installs goes through the waiting, and none waits without end: with the lock
// held throughout, each says that it waits, then gives up after the time allowed, with one line of
// its own naming the holder, and never calls apt-get.  A limit of 0 s is a start so slow that the
// time is up at the first look at the locks: the waiting is still said, and said first.
TEST_F(SetupScripts, EveryScriptThatInstallsWaitsAndGivesUpAtTheLimit)
{
    lock_holder holder = hold_lock(lock);
    ASSERT_GT(holder.pid, 0);
    const std::string holds = "(process " + std::to_string(holder.pid) + ") holds " + lock;
    struct limit_case {
        std::vector<std::string> script;
        int limit_s;
    };
    std::vector<limit_case> cases;
    for (const std::vector<std::string> &script : std::vector<std::vector<std::string>>{
             {"scripts/install-deps", "game"},
             {"scripts/install-deps", "test"},
             {"scripts/install-deps", "package"},
             {"scripts/install-deps", "web"},
             {"scripts/play"},
             {"scripts/test"},
             {"scripts/package", scratch + "/package"},
             {"scripts/build-web"},
             {"scripts/apt-get-in-turn", "update"},
         })
        cases.push_back({script, 0});
    cases.push_back({{"scripts/apt-get-in-turn", "update"}, 1});
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.script[0] + (c.script.size() > 1 ? " " + c.script[1] : "") + ", " +
                     std::to_string(c.limit_s) + " s");
        run_result r = run(c.script, c.limit_s);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 1) << r.out << r.err;
        std::vector<std::string> lines = lines_of(r.err);
        ASSERT_FALSE(lines.empty());
        const std::string gave_up = "apt-get-in-turn: another package manager is still at work "
                                    "after " +
                                    std::to_string(c.limit_s) + " s: ";
        EXPECT_EQ(lines.back().rfind(gave_up, 0), 0u) << r.err;
        EXPECT_NE(lines.back().find(holds), std::string::npos) << r.err;
        size_t waiting = 0;
        while (waiting < lines.size() &&
               lines[waiting].rfind("Waiting for another package manager to finish: ", 0) != 0)
            waiting++;
        EXPECT_LT(waiting, lines.size() - 1) << "no waiting line before giving up:\n" << r.err;
        EXPECT_FALSE(fs::exists(calls)) << read_file(calls);
        EXPECT_FALSE(fs::exists(scratch + "/package")) << "the script went on after giving up";
    }
    EXPECT_EQ(release(holder), 0);
}

// apt-get itself may find a lock taken by a package manager that started after the look at the
// locks: it is started again.  Any other failure ends the script as apt-get ended.
TEST_F(SetupScripts, StartsAptGetAgainOnlyWhenItFoundALockTaken)
{
    struct retry_case {
        const char *name;
        std::string plan;  // how each call of apt-get ends
        int status;        // how the script ends
        size_t calls;      // how many times apt-get was called
        std::string error; // on standard error
    } cases[] = {
        {"a lock taken first", "fail-lock\nok\n", 0, 2,
         "Another package manager took a lock first: waiting again"},
        {"a lock taken twice", "fail-lock\nfail-lock\nok\n", 0, 3, "Could not get lock"},
        {"another failure", "fail\nok\n", 100, 1, "E: Unable to locate package nosuch"},
    };
    for (const retry_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(calls);
        write_file(scratch + "/apt-get.plan", c.plan);
        run_result r = run({"scripts/apt-get-in-turn", "install", "-y", "nosuch"}, 600);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, c.status) << r.err;
        EXPECT_EQ(lines_of(read_file(calls)).size(), c.calls) << read_file(calls);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

// A limit that is not a number of seconds is refused in one line before anything is done.
TEST_F(SetupScripts, RefusesALimitThatIsNotANumber)
{
    for (const char *limit : {"ten", "-5", "1e9", "10 s", "99999999"}) {
        SCOPED_TRACE(limit);
        run_options opt;
        opt.env = {"PATH=" + fakes + ":/usr/bin:/bin", "SOFTCOURT_APT_LOCKS=" + lock,
                   std::string("SOFTCOURT_APT_WAIT=") + limit};
        run_result r = run_program({tree + "/scripts/apt-get-in-turn", "update"}, opt);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, std::string("apt-get-in-turn: SOFTCOURT_APT_WAIT must be a number of "
                                     "seconds, not '") +
                             limit + "'\n");
        EXPECT_FALSE(fs::exists(calls));
    }
}

// `install-deps package` installs what the package's build needs: every build dependency in
// debian/control, and build-essential, which Debian's policy lets every package build take as
// there; and the packages of every program that scripts/package runs.  The list is the one the
// script gives apt-get when nothing is installed; scripts/package runs with nothing on PATH but
// the stand-ins of the table below, so that a program it runs and the table lacks is caught.
TEST_F(SetupScripts, InstallingForThePackageInstallsItsBuildDependenciesAndWhatTheScriptRuns)
{
    run_result listed = run({"scripts/install-deps", "package"}, 600);
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    std::vector<std::string> called = lines_of(read_file(calls));
    ASSERT_EQ(called.size(), 2u) << read_file(calls);
    const std::string install = " install -y -q --no-install-recommends ";
    size_t at = called[1].find(install);
    ASSERT_NE(at, std::string::npos) << called[1];
    std::set<std::string> installed;
    std::istringstream words(called[1].substr(at + install.size()));
    for (std::string word; words >> word;)
        installed.insert(word);

    // Virtual packages that the build dependencies name, and the package that provides each.
    const std::map<std::string, std::string> provided_by = {{"debhelper-compat", "debhelper"}};
    std::vector<std::vector<std::string>> needed =
        build_dependencies(read_file(source_path("debian/control")));
    std::set<std::string> named;
    for (const std::vector<std::string> &alternatives : needed)
        named.insert(alternatives.begin(), alternatives.end());
    ASSERT_EQ(named.count("debhelper-compat"), 1u) << "debian/control's Build-Depends unread";
    ASSERT_EQ(named.count("libsdl1.2-dev"), 1u) << "debian/control's Build-Depends unread";
    needed.push_back({"build-essential"});
    for (const std::vector<std::string> &alternatives : needed) {
        std::string either;
        bool there = false;
        for (const std::string &name : alternatives) {
            auto virtual_one = provided_by.find(name);
            there =
                there ||
                installed.count(virtual_one == provided_by.end() ? name : virtual_one->second) == 1;
            either += (either.empty() ? "" : " | ") + name;
        }
        EXPECT_TRUE(there) << "the build needs " << either
                           << ", which install-deps package does not install: " << called[1];
    }

    // The programs scripts/package runs and the package of each; those that would build or check
    // a real package do something quick instead.  bash and coreutils are Essential, on every
    // Debian system.  The stand-ins are bash scripts: dash would not pass on the function that
    // notes a program missing from the table (command_not_found_handle, from the environment).
    struct program {
        const char *name, *package, *instead;
    };
    const program programs[] = {
        {"bash", "bash", nullptr},
        {"dirname", "coreutils", nullptr},
        {"realpath", "coreutils", nullptr},
        {"rm", "coreutils", nullptr},
        {"mkdir", "coreutils", nullptr},
        {"nproc", "coreutils", nullptr},
        {"git", "git", nullptr},
        {"tar", "tar", nullptr},
        {"dpkg-parsechangelog", "dpkg-dev", "echo 1.2.3"},
        {"dpkg-architecture", "dpkg-dev", "echo testarch"},
        {"dpkg-buildpackage", "dpkg-dev", ": > ../softcourt_1.2.3_testarch.deb"},
        {"lintian", "lintian", "exit 0"},
    };
    const std::set<std::string> essential = {"bash", "coreutils"};
    const std::string only = scratch + "/only", ran = scratch + "/ran",
                      missing = scratch + "/missing";
    fs::create_directories(only);
    std::map<std::string, std::string> package_of;
    for (const program &p : programs) {
        package_of[p.name] = p.package;
        std::string real;
        for (const char *folder : {"/usr/bin/", "/bin/"})
            if (real.empty() && fs::exists(folder + std::string(p.name)))
                real = folder + std::string(p.name);
        ASSERT_TRUE(p.instead || !real.empty()) << p.name << " is not installed here";
        write_program(only + "/" + p.name,
                      "#!/bin/bash\necho " + std::string(p.name) + " >> '" + ran + "'\n" +
                          (p.instead ? p.instead : "exec '" + real + "' \"$@\"") + "\n");
    }
    write_program(tree + "/scripts/install-deps", "#!/bin/sh\n[ \"$1\" = package ]\n");
    run_options opt;
    opt.env = {"PATH=" + only, "BASH_FUNC_command_not_found_handle%%=() { echo \"$1\" >> '" +
                                   missing + "'; return 127; }"};
    run_result packaged = run_program({tree + "/scripts/package", scratch + "/out"}, opt);
    EXPECT_FALSE(fs::exists(missing))
        << "scripts/package runs programs the table lacks (add each with its package):\n"
        << read_file(missing);
    ASSERT_EQ(packaged.exit_status, 0) << packaged.err;
    std::vector<std::string> said = lines_of(packaged.out);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), scratch + "/out/softcourt_1.2.3_testarch.deb") << packaged.out;
    std::vector<std::string> run_names = lines_of(read_file(ran));
    for (const std::string &name : std::set<std::string>(run_names.begin(), run_names.end()))
        EXPECT_TRUE(essential.count(package_of[name]) == 1 ||
                    installed.count(package_of[name]) == 1)
            << "scripts/package runs " << name << " from " << package_of[name]
            << ", which install-deps package does not install: " << called[1];
}

// scripts/test goes on past what fails: a web build and an npm ci that fail leave their reasons
// for the browser test (build/web-test-setup.failed), a build that does not build is counted as
// a failure while the other is still tested, and the run ends on a line per build and one for the
// whole run, counted from CTest's record of its run, with status 1.  What the steps say goes to
// the log, and only what failed to the terminal.  The next run that succeeds ends with status 0
// and clears the reasons.  install-deps, build-web, npm, cmake and ctest are stand-ins; ctest
// records two tests that passed, one skipped and, when the plan says so, one that failed.
TEST_F(SetupScripts, TestingGoesOnPastWhatFailsAndCountsWhatCTestRan)
{
    const std::string plan = scratch + "/plan", log = tree + "/build-test.log",
                      setup_failed = tree + "/build/web-test-setup.failed";
    write_program(tree + "/scripts/install-deps", "#!/bin/sh\n[ \"$1\" = test ]\n");
    write_program(tree + "/scripts/build-web",
                  "#!/bin/sh\necho 'built a web page or two'\nif grep -q web-fails '" + plan +
                      "'; then echo 'emcc: error: the web build broke' >&2; exit 1; fi\n");
    fs::create_directories(tree + "/tests/web");
    write_file(tree + "/tests/web/package-lock.json", "{}\n");
    write_program(fakes + "/npm", "#!/bin/sh\nif grep -q npm-fails '" + plan +
                                      "'; then echo 'npm ERR! code SELF_SIGNED_CERT_IN_CHAIN' >&2; "
                                      "exit 1; fi\nmkdir -p \"$3/node_modules\"\n");
    write_program(fakes + "/cmake",
                  "#!/bin/sh\necho \"cmake $*\" >> '" + calls +
                      "'\necho 'cmake said plenty'\n[ \"$1\" != -S ] || mkdir -p \"$4\"\n"
                      "case \"$*\" in --build*build-sanitize*) if grep -q sanitizer-fails '" +
                      plan +
                      "'; then echo 'error: the sanitizer build broke'; exit 2; fi;; esac\n");
    write_program(fakes + "/ctest", R"sh(#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" != --output-junit ] || junit=$2; shift; done
echo "ctest in $(pwd)" >> ')sh" + calls +
                                        R"sh('
echo 'ctest said plenty'
broken=""
if grep -q test-fails ')sh" + plan + R"sh('; then
    broken='<testcase name="Broken" status="fail"><failure message=""/><system-out>it said 1 &lt; 2
at last</system-out></testcase>'
fi
cat > "$junit" << END
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="all" tests="4">
<testcase name="Passes" status="run"><system-out>fine</system-out></testcase>
<testcase name="AlsoPasses" status="run"><system-out>fine</system-out></testcase>
<testcase name="Skips" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/></testcase>
$broken
</testsuite>
END
[ -z "$broken" ] || exit 8
)sh");

    write_file(plan, "web-fails npm-fails sanitizer-fails test-fails\n");
    run_result failed = run({"scripts/test"}, 600);
    EXPECT_EQ(failed.exit_status, 1) << failed.out << failed.err;
    std::vector<std::string> said = lines_of(failed.out);
    ASSERT_GE(said.size(), 3u) << failed.out;
    EXPECT_EQ(said.front(), "scripts/test: everything the steps say goes to " + log);
    EXPECT_EQ(
        std::vector<std::string>(said.end() - 3, said.end()),
        (std::vector<std::string>{"scripts/test: plain build 2 passed, 1 failed, 1 skipped",
                                  "scripts/test: sanitizer build did not build (see " + log + ")",
                                  "scripts/test: 2 passed, 2 failed, 1 skipped"}))
        << failed.out;
    for (const char *shown : {"== plain build: test", "== sanitizer build: build",
                              "    error: the sanitizer build broke", "--- Broken failed",
                              "    it said 1 < 2\n    at last\n"})
        EXPECT_NE(failed.out.find(shown), std::string::npos) << shown << " not in\n" << failed.out;
    EXPECT_EQ(failed.out.find("ctest said plenty"), std::string::npos) << failed.out;
    EXPECT_NE(read_file(log).find("ctest said plenty"), std::string::npos);
    std::string reasons = read_file(setup_failed);
    for (const char *reason :
         {"scripts/build-web failed with status 1", "emcc: error: the web build broke",
          "npm ci --prefix tests/web failed with status 1",
          "npm ERR! code SELF_SIGNED_CERT_IN_CHAIN"})
        EXPECT_NE(reasons.find(reason), std::string::npos) << reason << " not in\n" << reasons;
    EXPECT_NE(read_file(calls).find("cmake --build " + tree + "/build-sanitize"), std::string::npos)
        << read_file(calls);
    EXPECT_FALSE(fs::exists(tree + "/tests/web/node_modules/.softcourt-package-lock"));

    write_file(plan, "\n");
    run_result passed = run({"scripts/test"}, 600);
    EXPECT_EQ(passed.exit_status, 0) << passed.out << passed.err;
    said = lines_of(passed.out);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "scripts/test: 4 passed, 0 failed, 2 skipped") << passed.out;
    EXPECT_FALSE(fs::exists(setup_failed)) << read_file(setup_failed);
    EXPECT_TRUE(fs::exists(tree + "/tests/web/node_modules/.softcourt-package-lock"));
}
