// Removing a work folder the way the clean-up does (every entry judged on
// itself, never through a link, stop checks between entries): a folder of
// 100,000 empty folders, as a stopped copy of a book of many folders leaves
// it, and the same count in chains 1,000 deep, against
// `rm -rf` of the same trees.  Each ratio should stay near 1.
//
//   build/bench/TreeRemovalBench [folders] [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "BenchSupport.h"
#include "TWRemoveTree.h"
#include "TWStop.h"

namespace {

// count empty folders: all in tree when deep is 1, otherwise in chains of
// deep levels side by side.
bool MakeTree(const std::string& tree, int count, int deep)
{
    if (::mkdir(tree.c_str(), 0700) != 0)
        return false;
    std::string chain;
    for (int i = 0; i < count; ++i) {
        // Short names below the first: a chain's path stays within PATH_MAX.
        chain = i % deep == 0 ? tree + "/c" + std::to_string(i) : chain + "/d";
        if (::mkdir(chain.c_str(), 0700) != 0)
            return false;
    }
    return true;
}

// The median seconds of rounds removals of fresh trees by remove.
double MedianRemoval(const std::string& root, int count, int deep, int rounds,
                     bool (*remove)(const std::string&))
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const std::string tree = root + "/tree";
        if (!MakeTree(tree, count, deep))
            return -1;
        const bench::Clock::time_point start = bench::Clock::now();
        if (!remove(tree))
            return -1;
        times.push_back(bench::Seconds(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool RemoveOurs(const std::string& tree)
{
    return TWRemoveTreeAt(AT_FDCWD, tree, [] { return TWStopRequested(); });
}

bool RemoveWithRm(const std::string& tree)
{
    return bench::Run({"rm", "-rf", tree}) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string root = bench::StartPrivateRun("tw-tree-removal-bench");
    if (root.empty())
        return 1;
    const double flat = MedianRemoval(root, count, 1, rounds, RemoveOurs);
    const double flatRm = MedianRemoval(root, count, 1, rounds, RemoveWithRm);
    const double deep = MedianRemoval(root, count, 1000, rounds, RemoveOurs);
    const double deepRm = MedianRemoval(root, count, 1000, rounds, RemoveWithRm);
    bench::EndPrivateRun(root);
    if (flat < 0 || flatRm < 0 || deep < 0 || deepRm < 0) {
        std::fprintf(stderr, "a tree could not be made or removed\n");
        return 1;
    }
    std::printf("%d empty folders in one: %.3f s, rm -rf %.3f s (median of %d)\n", count, flat,
                flatRm, rounds);
    std::printf("ratio: %.2f (goal <= 1.5)\n", flat / flatRm);
    std::printf("%d empty folders, 1,000 deep: %.3f s, rm -rf %.3f s\n", count, deep, deepRm);
    std::printf("ratio: %.2f (goal <= 1.5)\n", deep / deepRm);
    return 0;
}
