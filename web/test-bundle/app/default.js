// The package's default entry, as an application imports it.
import * as corvel from "corvel";

import { report, results } from "./results.js";

report(async () => [results(corvel)]);
