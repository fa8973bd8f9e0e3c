// Previews on a product in which every table names every other, so that installing or
// removing one application changes every table: the preview shows each of them as the
// real run changes it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/preview/preview_check.h"
#include "tests/reliability/mesh_product.h"

namespace qz::test {
namespace {

PreviewCase mesh_case(std::string name, std::vector<std::string> command) {
  PreviewCase c;
  c.name = std::move(name);
  c.files = mesh_files(mesh_of(6, 5, 20));
  c.command = std::move(command);
  return c;
}

class MeshPreview : public testing::TestWithParam<PreviewCase> {};

TEST_P(MeshPreview, ShowsEveryTableTheRunChanges) { check_preview(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Runs, MeshPreview,
                         testing::Values(mesh_case("install_beside_five", {"QZTBLINS", "QF"}),
                                         mesh_case("remove_one_of_five", {"QZTBLREM", "QA"})),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qz::test
