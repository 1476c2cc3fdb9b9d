// The program's entry and its command-line front end.
#include "game.hpp"
#include "process.hpp"

namespace Cinqlet {

// The game defines no option; this is what `options` would refer to if it did.
struct Options {};

class CinqletCli {
 public:
  CinqletCli() { initialize(); }

  // Plays the one game of the process; every argument is accepted and ignored.
  static void run(const Arguments& arguments) {
    CinqletCli cli;
    cli.options(parse_options(arguments));
    Game game;
    game.run();
  }

  static const Options* parse_options(const Arguments& /*arguments*/) { return nullptr; }

  const Options* options() const { return options_; }
  void options(const Options* value) { options_ = value; }

 private:
  void initialize() { options_ = nullptr; }

  const Options* options_;
};

}  // namespace Cinqlet

int main(int argc, char** argv) {
  Cinqlet::run_process(argc, argv, Cinqlet::CinqletCli::run);
}
