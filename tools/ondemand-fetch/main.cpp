// The on-demand content road as a program:
//   ondemand-fetch --url URL --packaged DIR --data DIR NAME...
#include <iostream>

#include "tools/ondemand-fetch/OnDemandFetch.h"

int main(int argc, char** argv) {
  using namespace vemlo::tools;
  try {
    const auto options = FetchOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
    return RunFetch(options, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "ondemand-fetch: " << e.what() << "\n" << FetchOptions::Usage();
    return 2;
  }
}
