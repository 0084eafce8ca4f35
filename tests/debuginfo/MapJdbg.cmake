# Tests of the MAP and JDBG readers.
