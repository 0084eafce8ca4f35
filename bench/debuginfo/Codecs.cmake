# Benchmarks of the codecs.
