// SPDX-License-Identifier: MIT

// What the window's tree of the modules' own modules adds to the closure
// `--transitive` follows, for the same file.
//
//   calvaro_tree_bench FILE [ROUNDS]
//
// In alternating rounds (10 by default), times the inspection `--transitive`
// runs (records::InspectFile with Options::transitive) against the same
// inspection followed by what the tree shows: the rows of records::ModuleTree
// through the list's model, and the copied report's indented rows. Prints the
// median of each and their ratio (goal: at most 1.05).
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "records/Records.h"
#include "report/Report.h"
#include "window/NameListModel.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: calvaro_tree_bench FILE [ROUNDS]\n");
    return 2;
  }
  QApplication app(argc, argv);
  const std::string path = argv[1];
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 10;
  calvaro::records::Options options;
  options.transitive = true;
  calvaro::window::NameListModel model;
  std::vector<double> closure;
  std::vector<double> tree;
  std::size_t rows = 0;
  for (int round = 0; round < rounds; ++round) {
    {
      const auto start = Clock::now();
      const calvaro::records::FileRecord record =
          calvaro::records::InspectFile(path, options);
      closure.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start)
              .count());
    }
    {
      const auto start = Clock::now();
      auto record = std::make_shared<const calvaro::records::FileRecord>(
          calvaro::records::InspectFile(path, options));
      model.Show(record, true);
      const calvaro::report::ReportContent content =
          calvaro::report::ReportContentOf(*record);
      for (int row = 0; row < content.rows; ++row) content.row(row);
      rows = static_cast<std::size_t>(model.NameCount());
      model.Clear();
      tree.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start)
              .count());
    }
  }
  const double closureMedian = Median(closure);
  const double treeMedian = Median(tree);
  std::printf("%zu rows; --transitive %.3f ms, tree %.3f ms, ratio %.3f\n",
              rows, closureMedian, treeMedian, treeMedian / closureMedian);
  return 0;
}
