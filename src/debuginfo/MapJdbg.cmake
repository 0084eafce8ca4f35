# UMapJdbg: the MAP scanner, the JDBG generator and the JDBG scanner.
