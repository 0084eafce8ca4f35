# Fuzzers of the MAP and JDBG readers.
