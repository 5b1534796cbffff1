// The user documentation: the README stays short enough to read through, and
// every link between the README, CONTRIBUTING.md and the files of docs/ leads
// to a file of the checkout.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::filesystem::path source_dir = VEXARO_SOURCE_DIR;

std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

TEST(Readme, StaysUnderTwoHundredFiftyLines) {
  std::string readme = read_file(source_dir / "README.md");
  ASSERT_FALSE(readme.empty());
  size_t lines = 0;
  for (char c : readme) lines += c == '\n';
  EXPECT_LT(lines, 250u);
}

// Relative links of the form [text](path) or [text](path#anchor); web links
// are left alone.
TEST(Readme, LinksLeadToFilesOfTheCheckout) {
  std::vector<std::filesystem::path> docs = {source_dir / "README.md", source_dir / "CONTRIBUTING.md"};
  for (const auto &e : std::filesystem::directory_iterator(source_dir / "docs"))
    if (e.path().extension() == ".md") docs.push_back(e.path());
  ASSERT_GT(docs.size(), 2u);
  const std::regex link(R"(\]\(([^)#:\s]+)(#[^)]*)?\))");
  for (const auto &doc : docs) {
    std::string text = read_file(doc);
    ASSERT_FALSE(text.empty()) << doc;
    for (std::sregex_iterator m(text.begin(), text.end(), link), stop; m != stop; ++m) {
      std::filesystem::path target = doc.parent_path() / (*m)[1].str();
      EXPECT_TRUE(std::filesystem::exists(target)) << doc.filename() << " links to " << (*m)[1];
    }
  }
}
