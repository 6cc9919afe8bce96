-- Prints the bytes received and the run time, for scripts to compute throughput.
done = function(summary, latency, requests)
  io.write(string.format("BYTES %d SECONDS %.3f ERRORS %d\n", summary.bytes,
    summary.duration / 1e6, summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.status + summary.errors.timeout))
end
