// The documents lead somewhere: every relative link and picture in README.md, HACKING.md and
// docs/*.md names a file of the tree (and, for a #section of a Markdown file, a heading it has),
// and every scripts/ command they name is in the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

// The text without what it quotes as code (fenced blocks and `spans`), where a bracket or a
// parenthesis is no link.
std::string prose_of(const std::string &text)
{
    std::string out;
    bool fenced = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            out += '\n';
            continue;
        }
        if (fenced) {
            out += '\n';
            continue;
        }
        bool in_code = false;
        for (char c : line) {
            if (c == '`')
                in_code = !in_code;
            else if (!in_code)
                out += c;
        }
        out += '\n';
    }
    return out;
}

// Where Markdown links ([text](target), ![alt](target)) and <img src="target"> lead.
std::vector<std::string> link_targets(const std::string &text)
{
    std::vector<std::string> out;
    std::string prose = prose_of(text);
    for (size_t at = prose.find("]("); at != std::string::npos; at = prose.find("](", at + 2)) {
        size_t close = prose.find(')', at + 2);
        if (close != std::string::npos)
            out.push_back(prose.substr(at + 2, close - at - 2));
    }
    const std::string src = "src=\"";
    for (size_t at = prose.find(src); at != std::string::npos; at = prose.find(src, at + 1)) {
        size_t close = prose.find('"', at + src.size());
        if (close != std::string::npos)
            out.push_back(prose.substr(at + src.size(), close - at - src.size()));
    }
    return out;
}

// The scripts/NAME the text names anywhere, code included.
std::vector<std::string> scripts_named(const std::string &text)
{
    std::vector<std::string> out;
    const std::string folder = "scripts/";
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1)) {
        if (at > 0 && (isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_' ||
                       text[at - 1] == '-'))
            continue;
        size_t end = at + folder.size();
        while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) ||
                                     text[end] == '_' || text[end] == '-' || text[end] == '.'))
            ++end;
        std::string name = text.substr(at, end - at);
        while (name.back() == '.')
            name.pop_back();
        if (name.size() > folder.size())
            out.push_back(name);
    }
    return out;
}

// A heading's anchor as the Markdown hosts make it: lower case, punctuation gone, spaces as
// hyphens.
std::string anchor_of(const std::string &heading)
{
    std::string out;
    for (char c : heading) {
        unsigned char u = static_cast<unsigned char>(c);
        if (isalnum(u) || c == '-' || c == '_' || u >= 0x80)
            out += static_cast<char>(tolower(u));
        else if (c == ' ')
            out += '-';
    }
    return out;
}

// Every heading's anchor in a Markdown text, a repeated one numbered as the hosts number it.
std::set<std::string> anchors_in(const std::string &text)
{
    std::set<std::string> out;
    std::map<std::string, int> seen;
    bool fenced = false;
    for (const std::string &line : lines_of(text)) {
        if (line.rfind("```", 0) == 0)
            fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#')
            continue;
        size_t start = line.find_first_not_of('#');
        if (start == std::string::npos || line[start] != ' ')
            continue;
        std::string anchor = anchor_of(line.substr(start + 1));
        int n = seen[anchor]++;
        out.insert(n == 0 ? anchor : anchor + "-" + std::to_string(n));
    }
    return out;
}

// What is wrong with one link of the document at doc (a path in the tree), or "".
std::string broken_link(const std::string &doc, const std::string &target)
{
    if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0)
        return "";
    size_t hash = target.find('#');
    std::string file = target.substr(0, hash);
    std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
    fs::path in_tree =
        file.empty() ? fs::path(doc) : (fs::path(doc).parent_path() / file).lexically_normal();
    if (!fs::exists(source_path(in_tree.string())))
        return "links to " + target + ", but " + in_tree.string() + " is not in the tree";
    if (!anchor.empty() && in_tree.extension() == ".md" &&
        !anchors_in(read_file(source_path(in_tree.string()))).count(anchor))
        return "links to " + target + ", but " + in_tree.string() + " has no heading #" + anchor;
    return "";
}

// The documents: README.md, HACKING.md and every page in docs/ (a page missing here fails
// Documents.EveryPageIsInTheTable).
const std::vector<std::string> documents = {
    "README.md",       "HACKING.md",      "docs/files.md",
    "docs/install.md", "docs/network.md", "docs/performance.md",
    "docs/playing.md", "docs/testing.md", "docs/web.md",
};

class Document : public testing::TestWithParam<std::string>
{
};

} // namespace

TEST_P(Document, LinksAndScriptsAreInTheTree)
{
    const std::string doc = GetParam();
    std::string text = read_file(source_path(doc));
    ASSERT_FALSE(text.empty()) << doc << ": cannot be read, or is empty";
    for (const std::string &target : link_targets(text)) {
        std::string wrong = broken_link(doc, target);
        EXPECT_EQ(wrong, "") << doc << ": " << wrong;
    }
    for (const std::string &script : scripts_named(text))
        EXPECT_TRUE(fs::exists(source_path(script)))
            << doc << ": names " << script << ", which is not in the tree";
}

INSTANTIATE_TEST_SUITE_P(EveryDocument, Document, testing::ValuesIn(documents),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The table above holds every page of docs/.
TEST(Documents, EveryPageIsInTheTable)
{
    for (const fs::directory_entry &e : fs::directory_iterator(source_path("docs"))) {
        std::string page = "docs/" + e.path().filename().string();
        if (e.path().extension() != ".md")
            continue;
        EXPECT_NE(std::find(documents.begin(), documents.end(), page), documents.end())
            << page << " is not in test_docs.cpp's table of documents";
    }
}

// The reading of a document itself: what counts as a link, a script and a heading's anchor.
TEST(DocumentReading, FindsLinksScriptsAndAnchors)
{
    struct reading {
        const char *text;
        std::vector<std::string> links, scripts;
    };
    const std::vector<reading> table = {
        {"See [the web](docs/web.md#the-page) and ![a shot](docs/screenshot.png).\n",
         {"docs/web.md#the-page", "docs/screenshot.png"},
         {}},
        {"<img src=\"docs/phone.png\" width=\"360\">\n", {"docs/phone.png"}, {}},
        {"Code is no link: `a[i](j)`, nor\n```sh\nx[0](1)\nscripts/play --host\n```\n",
         {},
         {"scripts/play"}},
        {"Run scripts/test. Then `scripts/build-web --serve`; not myscripts/x.\n",
         {},
         {"scripts/test", "scripts/build-web"}},
    };
    for (const reading &r : table) {
        EXPECT_EQ(link_targets(r.text), r.links) << "links in: " << r.text;
        EXPECT_EQ(scripts_named(r.text), r.scripts) << "scripts in: " << r.text;
    }
    std::set<std::string> anchors =
        anchors_in("# Softcourt\n## Play, test\n```\n# not a heading\n```\n## `--record` files\n"
                   "## Play, test\n");
    EXPECT_EQ(anchors,
              (std::set<std::string>{"softcourt", "play-test", "--record-files", "play-test-1"}));
}
