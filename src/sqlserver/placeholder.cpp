// replaced by the SQL layer
