qv_bench(codec qv::qv_protocol nlohmann_json::nlohmann_json)
