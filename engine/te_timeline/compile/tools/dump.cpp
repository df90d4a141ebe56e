// te-compile-dump project.json --sequence seq_…: compiles one sequence with the test factory
// and prints both graphs, node by node, with kinds, identities, inputs and subtree digests.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/factory.hpp"
#include "te_graph/key.hpp"
#include "te_io/document.hpp"
#include "te_timeline/compile/compile.hpp"

namespace {

// Takes both the video and the audio graph, so it relies only on members the two have in common.
template <class Graph>
void print(std::string_view name, const Graph& g) {
  fmt::print("{}: {} nodes, output {}, {}\n", name, g.nodes.size(), te_graph::topology::to_string(g.output),
             te_graph::key::debug(g.version));
  // Each entry of order is a reference whose value indexes nodes, inputs and subtree alike, so
  // those three must stay parallel.
  for (auto r : g.order) {
    std::string inputs;
    for (auto in : g.inputs[r.value]) inputs += (inputs.empty() ? "" : " ") + te_graph::topology::to_string(in);
    fmt::print("  {} {} {} [{}] {}\n", te_graph::topology::to_string(r), g.nodes[r.value]->kind_name(),
               g.nodes[r.value]->id().to_string(), inputs, te_graph::key::hex(g.subtree[r.value]));
  }
}

// Exit code 2 marks a bad command line; failures to open, load, parse or compile return 1.
int usage() {
  std::fputs("użycie: te-compile-dump projekt.json --sequence seq_…\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The count includes the program name, so exactly three arguments are accepted, in fixed order.
  // It is tested first so that argv[2] is read only when present.
  if (argc != 4 || std::string_view(argv[2]) != "--sequence") return usage();
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fmt::print(stderr, "nie można otworzyć {}\n", argv[1]);
    return 1;
  }
  std::stringstream bytes;
  // An empty file sets the fail bit on bytes, but str() still yields an empty string, which goes
  // on to read_project.
  bytes << in.rdbuf();
  auto loaded = te_io::document::read_project(bytes.str(), te_io::document::LoadPolicy::defaults());
  if (!loaded) {
    fmt::print(stderr, "{}\n", te_io::error::debug(loaded.error()));
    return 1;
  }
  auto sequence = te_types::id::SequenceId::parse(argv[3]);
  if (!sequence) {
    fmt::print(stderr, "zły identyfikator sekwencji: {}\n", argv[3]);
    return 1;
  }
  const te_timeline::compile::testing::TestFactory factory;
  auto compiled = te_timeline::compile::compile(loaded->project, *sequence, factory, {});
  if (!compiled) {
    fmt::print(stderr, "{}\n", compiled.error().display());
    return 1;
  }
  // Either graph may be absent from a successful compile, so each is tested before it is
  // dereferenced.
  if (compiled->video) print("video", *compiled->video);
  else fmt::print("video: none\n");
  if (compiled->audio) print("audio", *compiled->audio);
  else fmt::print("audio: none\n");
  // Missing entries are listed on standard output after the graphs and leave the exit code at 0.
  for (const auto& m : compiled->missing) fmt::print("missing: {}\n", te_timeline::compile::debug(m));
  return 0;
}
