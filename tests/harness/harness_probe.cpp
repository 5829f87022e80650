// A tiny scripted program for the harness's own tests. It reads one command per line:
//   say TEXT         writes TEXT and a line end to standard output
//   file PATH TEXT   appends TEXT and CR LF to the file PATH (relative to the current directory)
//   show PATH        writes the content of PATH to standard output
//   env NAME         writes NAME=value (or NAME unset) to standard output
//   exit N           ends with status N
//   sleep N          waits N seconds (a program that hangs)
// End of input ends with status 0.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string rest;
    std::getline(words >> std::ws, rest);
    if (command == "say") {
      std::cout << rest << '\n';
    } else if (command == "file") {
      const auto blank = rest.find(' ');
      const std::string path = rest.substr(0, blank);
      const std::string text = blank == std::string::npos ? "" : rest.substr(blank + 1);
      std::ofstream(path, std::ios::binary | std::ios::app) << text << "\r\n";
    } else if (command == "show") {
      std::ifstream in(rest, std::ios::binary);
      std::cout << in.rdbuf();
    } else if (command == "env") {
      const char* value = std::getenv(rest.c_str());
      std::cout << rest;
      if (value) {
        std::cout << '=' << value << '\n';
      } else {
        std::cout << " unset\n";
      }
    } else if (command == "sleep") {
      std::this_thread::sleep_for(std::chrono::seconds(std::atoi(rest.c_str())));
    } else if (command == "exit") {
      return std::atoi(rest.c_str());
    } else {
      std::cerr << "harness_probe: unknown command " << command << '\n';
      return 99;
    }
  }
  return 0;
}
