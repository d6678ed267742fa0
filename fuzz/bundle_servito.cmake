qv_fuzz(bundle_servito qv::qv_protocol)
