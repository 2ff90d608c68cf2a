// Worst-case stack depth of the target module code, from the call graphs and frame sizes that
// the compiler writes with -fcallgraph-info=su (one .ci file per object, VCG text):
//   node: { title: "NAME" label: "...\n...\nN bytes (static)" }
//   edge: { sourcename: "CALLER" targetname: "CALLEE" ... }
// For each root function the tool follows every call path and reports the deepest one: the sum
// of the frames along it. Indirect calls (through a routine pointer) appear as calls of
// "__indirect_call"; --indirect CALLER=T1,T2,... names what a caller's pointer can hold, and the
// deepest of them is taken. Functions without a node of their own (the firmware's routines,
// say) count 0 bytes and are listed as external; recursion is reported, not followed.
//
// Usage: stack_depth [--indirect CALLER=T1,T2 ...] --root NAME [--root NAME ...] FILE.ci ...
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "../apps/common/version.h"

namespace {

struct Node {
    long frame = -1; // bytes, -1 when the graph has no size for it (external)
    bool dynamic = false;
    std::vector<std::string> callees;
};

std::map<std::string, Node> graph;
std::map<std::string, std::vector<std::string>> indirect;
std::set<std::string> externals, unresolved, recursive;

// Returns the value of key "KEY: "..."" in a VCG line, or "".
std::string field(const std::string& line, const std::string& key)
{
    size_t k = line.find(key + ": \"");
    if (k == std::string::npos)
        return "";
    size_t b = k + key.size() + 3, e = line.find('"', b);
    return e == std::string::npos ? "" : line.substr(b, e - b);
}

// The short name of a node title: "file.cpp:_ZN...name" -> the part after the last ':' of
// a path-qualified title (titles of static functions carry their file).
std::string show(const std::string& t)
{
    size_t c = t.rfind(".cpp:");
    return c == std::string::npos ? t : t.substr(c + 5);
}

struct Result {
    long depth = 0;
    std::vector<std::string> path;
};

Result deepest(const std::string& f, std::vector<std::string>& stack, std::map<std::string, Result>& memo)
{
    auto m = memo.find(f);
    if (m != memo.end())
        return m->second;
    auto it = graph.find(f);
    Result r;
    r.path.push_back(f);
    if (it == graph.end() || it->second.frame < 0) {
        externals.insert(f);
        return r;
    }
    if (std::find(stack.begin(), stack.end(), f) != stack.end()) {
        recursive.insert(f);
        return r;
    }
    stack.push_back(f);
    Result best;
    std::vector<std::string> callees = it->second.callees;
    std::vector<std::string> expanded;
    for (auto& c : callees) {
        if (c == "__indirect_call") {
            auto ind = indirect.find(f);
            if (ind == indirect.end()) {
                unresolved.insert(f);
                continue;
            }
            for (auto& t : ind->second) {
                // Targets are given by their plain names; static functions carry their file.
                std::string full = t;
                if (!graph.count(full))
                    for (auto& [title, n] : graph)
                        if (show(title) == t || (title.size() > t.size() &&
                            title.compare(title.size() - t.size(), t.size(), t) == 0))
                            full = title;
                expanded.push_back(full);
            }
        } else {
            expanded.push_back(c);
        }
    }
    for (auto& c : expanded) {
        Result sub = deepest(c, stack, memo);
        if (sub.depth > best.depth || best.path.empty())
            best = sub;
    }
    stack.pop_back();
    r.depth = it->second.frame + best.depth;
    r.path.insert(r.path.end(), best.path.begin(), best.path.end());
    memo[f] = r;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> roots, files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            roots.push_back(argv[++i]);
        } else if (a == "--indirect" && i + 1 < argc) {
            std::string v = argv[++i];
            size_t eq = v.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "stack_depth: --indirect CALLER=T1,T2,...\n");
                return 2;
            }
            std::stringstream ts(v.substr(eq + 1));
            std::string t;
            while (std::getline(ts, t, ','))
                indirect[v.substr(0, eq)].push_back(t);
        } else if (a == "--version") {
            print_version("stack_depth");
            return 0;
        } else if (a == "-h" || a == "--help") {
            std::printf("usage: stack_depth [--indirect CALLER=T1,T2 ...] --root NAME ... FILE.ci ...\n"
                        "Worst-case stack depth from the compiler's call graphs (-fcallgraph-info=su).\n"
                        "  --root NAME                a function whose deepest call path is reported\n"
                        "  --indirect CALLER=T1,T2    what CALLER's routine pointers can hold\n"
                        "  --version                  the version of this program\n"
                        "  FILE.ci                    the call-graph files, one per object\n");
            return 0;
        } else {
            files.push_back(a);
        }
    }
    if (roots.empty() || files.empty()) {
        std::fprintf(stderr, "usage: stack_depth [--indirect CALLER=T1,T2 ...] --root NAME ... FILE.ci ...\n");
        return 2;
    }
    for (auto& path : files) {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "stack_depth: cannot read %s\n", path.c_str());
            return 1;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("node:", 0) == 0) {
                std::string t = field(line, "title"), label = field(line, "label");
                size_t b = label.rfind("\\n");
                std::string last = b == std::string::npos ? "" : label.substr(b + 2);
                long bytes = -1;
                if (last.find(" bytes (") != std::string::npos) {
                    bytes = std::stol(last);
                    Node& n = graph[t];
                    n.frame = bytes;
                    n.dynamic = last.find("dynamic") != std::string::npos;
                } else {
                    graph.try_emplace(t);
                }
            } else if (line.rfind("edge:", 0) == 0) {
                graph[field(line, "sourcename")].callees.push_back(field(line, "targetname"));
            }
        }
    }
    for (auto& root : roots) {
        std::string full = root;
        for (auto& [title, n] : graph)
            if (show(title) == root && n.frame >= 0)
                full = title;
        std::vector<std::string> stack;
        std::map<std::string, Result> memo;
        Result r = deepest(full, stack, memo);
        std::printf("%-22s %6ld bytes:", root.c_str(), r.depth);
        for (auto& p : r.path) {
            auto it = graph.find(p);
            long fr = it == graph.end() ? -1 : it->second.frame;
            std::printf(" %s(%ld%s)", show(p).c_str(), fr < 0 ? 0 : fr,
                        it != graph.end() && it->second.dynamic ? "+dyn" : "");
        }
        std::printf("\n");
    }
    if (!unresolved.empty()) {
        std::printf("indirect calls not followed (their targets are not given) in:");
        for (auto& u : unresolved)
            std::printf(" %s", show(u).c_str());
        std::printf("\n");
    }
    if (!recursive.empty()) {
        std::printf("recursion (not followed) through:");
        for (auto& u : recursive)
            std::printf(" %s", show(u).c_str());
        std::printf("\n");
    }
    return 0;
}
