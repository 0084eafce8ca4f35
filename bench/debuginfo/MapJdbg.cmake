# Benchmarks of the MAP and JDBG readers.
