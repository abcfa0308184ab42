// Driver for fuzz targets built without libFuzzer: replays every file of the given folders (the
// seed corpus) through the target. With "-seconds=N" it then keeps mutating corpus entries at
// random for N seconds, a blind fuzzer for compilers without coverage-guided fuzzing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Reads the files named on the command line into an in-memory corpus, runs the linked target once
// on each, then, given a positive time, on random variations until it is up. main fills the corpus
// before the first run, since mutate also splices pieces of one entry into another. The target's
// return value is ignored, so a failure shows only when the target ends the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const std::string& input) {
  // A private copy so reading past the end is caught by the address sanitizer.
  std::vector<uint8_t> copy(input.begin(), input.end());
  LLVMFuzzerTestOneInput(copy.data(), copy.size());
}

// Takes s by value, so the corpus entry it came from stays unchanged. One to four edits follow,
// each working on the result of the last. The corpus must not be empty, or the modulo in case 3
// divides by zero.
std::string mutate(std::string s, std::mt19937_64& rng, const std::vector<std::string>& corpus) {
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[rng() % s.size()] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(s.begin() + static_cast<long>(s.empty() ? 0 : rng() % (s.size() + 1)),
                 static_cast<char>(rng()));
        break;
      case 2:
        // erase stops at the end of the string: with size 3, position 2 and count 8, one byte
        // goes.
        if (!s.empty()) s.erase(rng() % s.size(), 1 + rng() % 8);
        break;
      case 3: {
        const std::string& other = corpus[rng() % corpus.size()];
        if (!other.empty()) {
          size_t from = rng() % other.size();
          s.insert(s.empty() ? 0 : rng() % (s.size() + 1), other.substr(from, 1 + rng() % 16));
        }
        break;
      }
      case 4:
        if (!s.empty()) {
          size_t from = rng() % s.size();
          s.insert(rng() % (s.size() + 1), s.substr(from, 1 + rng() % 32));
        }
        break;
      default:
        // Flips one bit: a shift of 5 gives 0x20, which turns 'a' (0x61) into 'A' (0x41).
        if (!s.empty()) s[rng() % s.size()] ^= static_cast<char>(1u << (rng() % 8));
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  std::vector<std::string> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-seconds=", 9) == 0) {
      seconds = std::atof(argv[i] + 9);
      continue;
    }
    std::filesystem::path p(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p)) {
        if (e.is_regular_file()) files.push_back(e.path());
      }
    } else {
      files.push_back(p);
    }
    // Folder iteration has no fixed order; sorting keeps the replay order of each argument
    // repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const auto& c : corpus) run(c);
  std::printf("replayed %zu inputs\n", corpus.size());
  if (seconds > 0 && !corpus.empty()) {
    std::mt19937_64 rng(std::random_device{}());
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
      // The clock is read once per 256 runs, so the last batch may finish after the deadline.
      for (int k = 0; k < 256; ++k, ++runs) run(mutate(corpus[rng() % corpus.size()], rng, corpus));
    }
    std::printf("mutated %llu inputs\n", static_cast<unsigned long long>(runs));
  }
  return 0;
}
